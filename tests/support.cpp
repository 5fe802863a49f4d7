#include "tests/support.h"

#include <unistd.h>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder()
{
    previous = fs::current_path();
    std::string templ = (fs::temp_directory_path() / "quillorb-test-XXXXXX").string();
    dir = mkdtemp(templ.data());
    fs::create_directory(dir / "data");
    for (auto& entry : fs::directory_iterator(fs::path(QUILLORB_SOURCE_DIR) / "data"))
        if (entry.path().extension() == ".ogg")
            fs::create_symlink(entry.path(), dir / "data" / entry.path().filename());
    fs::current_path(dir);
}

ScratchFolder::~ScratchFolder()
{
    fs::current_path(previous);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void Play::startup()
{
    auto script = std::move(sys.onpresent);
    sys.onpresent = [](plat::Headless& s) {
        if (s.frame() == 1)
            s.input.pressmouse(1), s.input.releasemouse(1);
    };
    game.startup();
    sys.onpresent = std::move(script);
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
    sys.input.pressmouse(button);
    sys.input.releasemouse(button);
}

void Play::key(int vk)
{
    sys.input.presskey(vk);
    sys.input.releasekey(vk);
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
