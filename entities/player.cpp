#include "entities/player.h"

#include "game/game.h"

using plat::key::lalt;
using plat::key::lcontrol;

namespace {

constexpr int shotdelay = 8;   // frames: at most 7.5 shots a second
constexpr int hyperframes = 100;

// The ship keeps to the lower part of the playfield.
constexpr int boxleft = 95, boxright = 545, boxtop = 280, boxbottom = 460;

} // namespace

void player_tag::reset(Game& game)
{
    shotctr = 0;
    x = 320;
    y = 400;
    game.sys.input.movemouse(320, 400);
}

void player_tag::update(Game& game, int inplay)
{
    if (dead)
        return;
    plat::Renderer& gfx = game.sys.gfx;
    plat::Input& in = game.sys.input;
    gfx.setblend(plat::Blend::alpha);
    if (shotctr != 0)
        shotctr -= 1;
    if (hyperctr != 0) {
        hyperctr -= 1;
        gfx.setalpha(0.2f);
    } else {
        gfx.setalpha(1);
    }
    // The exhaust flickers through the four frames, 15 times a second.
    frame += 1;
    if (frame > 3)
        frame = 0;
    gfx.setscale(0.9f, 0.7f);
    gfx.drawimage(game.shipimage, float(x), float(y), frame);
    gfx.setscale(1, 1);

    if (inplay) {
        // Each source is asked only when the ones before it had no press, so
        // the others keep theirs for a later frame. A press that finds the
        // gun still cooling is lost, not queued.
        bool fire = in.mousehits(1) || in.keyhits(lcontrol) || in.joyhits(0);
        if (fire && shotctr == 0) {
            shotctr = shotdelay;
            game.playsfx(game.shot1);
            lazershot_tag::Create(game, 0, x, y);
        }

        bool hyper = in.mousehits(2) || in.keyhits(lalt) || in.joyhits(1);
        if (hyper && hyperctr == 0) {
            hyperctr = hyperframes;
            game.playsfx(game.hypersp);
        }

        if (in.mousex() != x || in.mousey() != y) {
            x = in.mousex();
            y = in.mousey();
        }
        if (y < boxtop) {
            y = boxtop;
            in.movemouse(x, boxtop);
        }
        if (y > boxbottom) {
            y = boxbottom;
            in.movemouse(x, boxbottom);
        }
        if (x < boxleft) {
            x = boxleft;
            in.movemouse(boxleft, y);
        }
        if (x > boxright) {
            x = boxright;
            in.movemouse(boxright, y);
        }
    }
    gfx.setalpha(1);
}
