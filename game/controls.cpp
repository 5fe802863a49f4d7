// The joystick steers by moving the mouse pointer, which the ship follows.
#include "game/game.h"

namespace {

// Only a stick at the very end of its travel, or a digital pad, steers.
constexpr float joyleft = -1, joyright = 1, joyup = -1, joydown = 1;

// 6 pixels a frame on each axis: 360 pixels a second.
constexpr int joystep = 6;

} // namespace

void Game::joymouse()
{
    plat::Input& in = sys.input;
    int mousex = in.mousex();
    int mousey = in.mousey();
    if (in.joyx() == joyleft) {
        mousex -= joystep;
        in.movemouse(mousex, mousey);
    }
    if (in.joyx() == joyright) {
        mousex += joystep;
        in.movemouse(mousex, mousey);
    }
    if (in.joyy() == joyup) {
        mousey -= joystep;
        in.movemouse(mousex, mousey);
    }
    if (in.joyy() == joydown) {
        mousey += joystep;
        in.movemouse(mousex, mousey);
    }
}
