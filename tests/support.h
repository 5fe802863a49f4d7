// What the game's tests share: a fresh game on the headless platform, run from
// a scratch folder whose data/ holds links to the real sound files, so that
// the high-score file of a test never touches the repository.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "game/game.h"
#include "platform/backends/headless.h"

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return dir; }

private:
    std::filesystem::path dir, previous;
};

struct Play {
    ScratchFolder folder;
    plat::Headless sys;
    Game game{sys};

    // Start-up with a click on the first intro frame, so the title screen
    // comes after one intro frame.
    void startup();
    // Runs main-loop passes; false if the game asked to quit.
    bool passes(int n);
    void click(int button = 1);
    void key(int vk);
    void joybutton(int button);
    // How many times a sound has been started since the test began.
    int started(const std::string& file) const;
    // Runs `what` right after the given frame has been presented (frames
    // count from the start of the test), for input in the middle of a pass.
    void at(long frame, std::function<void()> what);

private:
    std::multimap<long, std::function<void()>> script;
};

// The share of the pixels that `draw` sets on a blank screen which stand the
// same on `screen`: 1.0 when that drawing shows unchanged.
double drawnshare(const plat::Renderer& screen, const std::function<void(plat::Renderer&)>& draw);
