// Game pads on SDL2: port 0 is the first pad plugged in. A pad that SDL knows
// (its own mapping database, or a mapping in SDL_GAMECONTROLLERCONFIG) is read
// through SDL's game controller interface, so every such pad has the same
// layout; any other pad is read as a raw joystick.
#pragma once

#include <SDL.h>

#include <memory>

#include "platform/input.h"

namespace plat {

class SdlPads {
public:
    explicit SdlPads(Input& input) : input(input) {}

    // Takes the pad events and leaves the rest. While the game is away (in
    // the background) presses are dropped; releases and steering still count.
    void handle(const SDL_Event& e, bool away);

private:
    struct Close {
        void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
        void operator()(SDL_Joystick* j) const { SDL_JoystickClose(j); }
    };

    bool isours(SDL_JoystickID id) const;
    void open(int device);
    void removed(SDL_JoystickID id);
    void press(int button, bool away);
    void readcontroller();
    void readjoystick();

    Input& input;
    // Port 0, open through one of the two, or neither when no pad is in.
    std::unique_ptr<SDL_GameController, Close> controller;
    std::unique_ptr<SDL_Joystick, Close> joystick;
};

} // namespace plat
