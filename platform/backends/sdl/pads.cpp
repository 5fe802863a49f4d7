#include "platform/backends/sdl/pads.h"

namespace plat {

namespace {

// The game's button for a button of a known pad: A, B, X and Y are B1 to B4
// on every pad, and Start pauses as B3 does. -1 for the rest, which Input
// drops.
int gamebutton(Uint8 button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return 0;
    case SDL_CONTROLLER_BUTTON_B: return 1;
    case SDL_CONTROLLER_BUTTON_X: return 2;
    case SDL_CONTROLLER_BUTTON_Y: return 3;
    case SDL_CONTROLLER_BUTTON_START: return 2;
    default: return -1;
    }
}

// One axis of steering from a stick and a d-pad: the d-pad is a stick held
// at the end of its travel, and while it is held it wins over the stick.
int steer(int stick, bool back, bool forth)
{
    constexpr int endoftravel = 32767;
    return back ? -endoftravel : forth ? endoftravel : stick;
}

} // namespace

void SdlPads::handle(const SDL_Event& e, bool away)
{
    switch (e.type) {
    case SDL_JOYDEVICEADDED:
        if (!controller && !joystick)
            open(e.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED: removed(e.jdevice.which); break;
    // A known pad also sends the raw joystick events; only its own are read.
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (controller && isours(e.cbutton.which)) {
            if (e.type == SDL_CONTROLLERBUTTONDOWN)
                press(gamebutton(e.cbutton.button), away);
            else
                input.releasejoy(gamebutton(e.cbutton.button));
            readcontroller(); // the d-pad is four of its buttons
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (controller && isours(e.caxis.which))
            readcontroller();
        break;
    case SDL_JOYBUTTONDOWN:
        if (joystick && isours(e.jbutton.which))
            press(e.jbutton.button, away);
        break;
    case SDL_JOYBUTTONUP:
        if (joystick && isours(e.jbutton.which))
            input.releasejoy(e.jbutton.button);
        break;
    case SDL_JOYAXISMOTION:
        if (joystick && isours(e.jaxis.which))
            readjoystick();
        break;
    case SDL_JOYHATMOTION:
        if (joystick && isours(e.jhat.which))
            readjoystick();
        break;
    default: break;
    }
}

bool SdlPads::isours(SDL_JoystickID id) const
{
    SDL_Joystick* pad = controller ? SDL_GameControllerGetJoystick(controller.get()) : joystick.get();
    return pad && SDL_JoystickInstanceID(pad) == id;
}

// Port 0 is the first pad that opens; it keeps the port until it is
// unplugged. A pad SDL has a mapping for is opened as a game controller.
void SdlPads::open(int device)
{
    if (SDL_IsGameController(device)) {
        controller.reset(SDL_GameControllerOpen(device));
        if (controller)
            readcontroller();
    } else {
        joystick.reset(SDL_JoystickOpen(device));
        if (joystick)
            readjoystick();
    }
}

// The next pad still plugged in, if any, takes the port.
void SdlPads::removed(SDL_JoystickID id)
{
    if (!isours(id))
        return;
    controller.reset();
    joystick.reset();
    input.joydetached();
    for (int device = 0; device < SDL_NumJoysticks() && !controller && !joystick; ++device)
        open(device);
}

void SdlPads::press(int button, bool away)
{
    if (!away)
        input.pressjoy(button);
}

// The left stick and the d-pad.
void SdlPads::readcontroller()
{
    SDL_GameController* pad = controller.get();
    const auto held = [pad](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; };
    input.setjoyaxes(steer(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX),
                           held(SDL_CONTROLLER_BUTTON_DPAD_LEFT), held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)),
                     steer(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY),
                           held(SDL_CONTROLLER_BUTTON_DPAD_UP), held(SDL_CONTROLLER_BUTTON_DPAD_DOWN)));
}

// Axes 0 and 1, and hat 0, where most pads SDL has no mapping for report
// their d-pad.
void SdlPads::readjoystick()
{
    SDL_Joystick* pad = joystick.get();
    const Uint8 hat = SDL_JoystickNumHats(pad) > 0 ? SDL_JoystickGetHat(pad, 0) : Uint8(SDL_HAT_CENTERED);
    input.setjoyaxes(steer(SDL_JoystickGetAxis(pad, 0), hat & SDL_HAT_LEFT, hat & SDL_HAT_RIGHT),
                     steer(SDL_JoystickGetAxis(pad, 1), hat & SDL_HAT_UP, hat & SDL_HAT_DOWN));
}

} // namespace plat
