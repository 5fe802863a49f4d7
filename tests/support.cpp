/*
 * Gives each test a working folder of its own and plays scripted input into the headless game. In
 * Play the folder is built before the platform and the game and destroyed after them, so both live
 * wholly inside it. Input given to at() waits in a map by frame number until the backend's present
 * hook reaches that frame.
 */
#include "tests/support.h"

#include <random>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder()
{
    previous = fs::current_path();
    std::random_device random;
    // create_directory returns false for a folder that already exists, so the loop draws again
    // until the folder is this test's alone.
    do
        dir = fs::temp_directory_path() / ("quillorb-test-" + std::to_string(random()));
    while (!fs::create_directory(dir));
    fs::create_directory(dir / "data");
    // Links where the system lets anybody make them (Windows asks for a
    // privilege), copies elsewhere.
    for (auto& entry : fs::directory_iterator(fs::path(QUILLORB_SOURCE_DIR) / "data"))
        if (entry.path().extension() == ".ogg") {
            std::error_code nolink;
            fs::create_symlink(entry.path(), dir / "data" / entry.path().filename(), nolink);
            if (nolink)
                fs::copy_file(entry.path(), dir / "data" / entry.path().filename());
        }
    fs::current_path(dir);
}

ScratchFolder::~ScratchFolder()
{
    // Leaves the folder before deleting it, as Windows won't remove a current directory.
    fs::current_path(previous);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void Play::startup()
{
    // Scripted before the game starts, because start-up itself presents the frame that the click
    // belongs to.
    at(1, [this] { click(); });
    game.startup();
}

void Play::at(long frame, std::function<void()> what)
{
    script.emplace(frame, std::move(what));
    // The first call installs the hook; later ones only add to the script it reads.
    if (sys.onpresent)
        return;
    sys.onpresent = [this](plat::Headless& s) {
        auto [first, last] = script.equal_range(s.frame());
        for (auto i = first; i != last; ++i)
            i->second();
    };
}

double drawnshare(const plat::Renderer& screen, const std::function<void(plat::Renderer&)>& draw)
{
    // A clear colour that no picture of the game uses marks what was drawn.
    plat::Renderer blank;
    blank.setclscolor(3, 1, 4);
    blank.cls();
    draw(blank);
    int drawn = 0, same = 0;
    for (int y = 0; y < plat::screenheight; ++y)
        for (int x = 0; x < plat::screenwidth; ++x) {
            plat::Pixel p = blank.pixel(x, y);
            if (p == plat::rgb(3, 1, 4))
                continue;
            ++drawn;
            same += screen.pixel(x, y) == p;
        }
    // With nothing drawn the share is 0, not a division by zero; 150 matches among 200 drawn
    // pixels give 0.75.
    return drawn ? double(same) / drawn : 0;
}

bool Play::passes(int n)
{
    for (int i = 0; i < n; ++i)
        if (!game.mainpass())
            return false;
    return true;
}

void Play::click(int button)
{
    sys.click(button);
}

void Play::key(int vk)
{
    sys.key(vk);
}

void Play::joybutton(int button)
{
    sys.input.pressjoy(button);
    sys.input.releasejoy(button);
}

int Play::started(const std::string& file) const
{
    int n = 0;
    for (auto& s : sys.sounds)
        n += s.name == "data/" + file;
    return n;
}
