// The asset catalogue: the fifteen pictures cut from the sprite sheet and the
// fifteen sound effects.
#include <array>

#include "game/assets.h"
#include "game/game.h"

namespace {

// Where each picture lies on the sheet: frame k's top-left corner is
// (x + k * (w + 1), y), neighbouring frames one outline pixel apart. The
// first thirteen get their handle at the centre, the last two (the display's
// captions and digits) at the top-left corner.
struct Cut {
    plat::Image Game::*image;
    int w, h, frames, x, y;
};
constexpr std::array<Cut, 15> sheet{{
    {&Game::shipimage, 36, 58, 4, 1, 1},
    {&Game::beeimage, 61, 43, 3, 1, 62},
    {&Game::splatimage, 61, 45, 7, 1, 261},
    {&Game::pointsimage, 35, 10, 8, 1, 309},
    {&Game::zoneimage, 158, 99, 3, 1, 322},
    {&Game::laserimage, 7, 26, 1, 151, 1},
    {&Game::dotimage, 10, 10, 1, 177, 1},
    {&Game::titleimage, 352, 110, 1, 1, 109},
    {&Game::promptimage, 404, 18, 1, 230, 222},
    {&Game::getreadyimage, 160, 47, 1, 191, 56},
    {&Game::bonusroundimage, 178, 41, 1, 408, 1},
    {&Game::wavecompleteimage, 213, 52, 1, 408, 45},
    {&Game::gameoverimage, 164, 47, 1, 399, 100},
    {&Game::captionimage, 84, 21, 3, 151, 30},
    {&Game::digitimage, 16, 16, 10, 223, 1},
}};
constexpr int centred = 13;

struct Effect {
    plat::Sound Game::*sound;
    const char* file; // in the sounds' folder
};
constexpr std::array<Effect, 15> effects{{
    {&Game::shot1, "shot1.ogg"},
    {&Game::hypersp, "hypersp.ogg"},
    {&Game::gstart, "gstart.ogg"},
    {&Game::endwave, "endwave.ogg"},
    {&Game::bround, "bround.ogg"},
    {&Game::bhit, "bhit.ogg"},
    {&Game::bhit1, "bhit1.ogg"},
    {&Game::lswarm, "lswarm.ogg"},
    {&Game::sswarm, "sswarm.ogg"},
    {&Game::sbhit, "sbhit.ogg"},
    {&Game::sbdie, "sbdie.ogg"},
    {&Game::shipdie, "shipdie.ogg"},
    {&Game::flyaway, "flyaway.ogg"},
    {&Game::beewarp, "beewarp.ogg"},
    {&Game::hscore, "hscore.ogg"},
}};

} // namespace

// The sheet is drawn once onto the black back buffer and the frames are
// grabbed back from it, black turning transparent; then the screen is cleared.
void Game::loadmedia()
{
    plat::Renderer& gfx = sys.gfx;
    plat::Image spritesheet = gfx.loadpng(assets::spritesheetpng);
    gfx.cls();
    gfx.drawimage(spritesheet, 0, 0);
    for (int i = 0; i < int(sheet.size()); ++i) {
        const Cut& cut = sheet[i];
        gfx.setautomidhandle(i < centred);
        plat::Image& image = this->*cut.image;
        image = gfx.createimage(cut.w, cut.h, cut.frames);
        for (int k = 0; k < cut.frames; ++k)
            gfx.grab(image, cut.x + k * (cut.w + 1), cut.y, k);
    }
    gfx.setautomidhandle(false);
    gfx.cls();

    if (unseen)
        return;
    for (const Effect& e : effects)
        this->*e.sound = plat::loadsound(sys.folders.sounds + e.file, false);
}
