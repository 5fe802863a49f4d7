// The heads-up display across the top, the black bars at the sides, and the
// high-score file.
#include <string>

#include "game/game.h"
#include "platform/files.h"

namespace {

// Values below 10 get a leading zero: 0 shows as 00, 7 as 07.
std::string numbertext(int v)
{
    std::string text = std::to_string(v);
    if (v < 10)
        text.insert(text.begin(), '0');
    return text;
}

// The digits stand 17 pixels apart.
void drawnumber(Game& game, const std::string& text, int x)
{
    for (char c : text) {
        if (c >= '0' && c <= '9')
            game.sys.gfx.drawimage(game.digitimage, float(x), 22, c - '0');
        x += 17;
    }
}

} // namespace

void Game::drawhud()
{
    sys.gfx.setblend(plat::Blend::mask);
    sys.gfx.drawimage(captionimage, 80, 0, 0);
    sys.gfx.drawimage(captionimage, 278, 0, 1);
    sys.gfx.drawimage(captionimage, 478, 0, 2);
    drawnumber(*this, numbertext(player.score), 80);

    if (player.score > player.hscore && player.newhs == 0) {
        player.newhs = 1;
        playsfx(hscore);
    }
    if (player.score > player.hscore)
        player.hscore = player.score;

    // Centring and right alignment reckon 16 pixels a digit while the digits
    // stand 17 apart, so longer numbers sit a little to the right.
    std::string best = numbertext(player.hscore);
    drawnumber(*this, best, 320 - 8 * int(best.size()));
    std::string wave = numbertext(player.wave);
    drawnumber(*this, wave, 560 - 16 * int(wave.size()));
}

// The visible playfield is the 480 pixels between two 80-pixel black bars.
void Game::drawborders()
{
    sys.gfx.setblend(plat::Blend::solid);
    sys.gfx.setcolor(0, 0, 0);
    sys.gfx.rect(0, 0, 80, 480);
    sys.gfx.rect(560, 0, 80, 480);
    sys.gfx.setcolor(255, 255, 255);
}

// A file that is missing, short, not a regular file or unreadable gives a
// high score of 0. The save replaces the file atomically, so a failed save
// leaves the old score whole, and the temporary file of a save that was
// killed halfway is swept away by the next start-up's load. Another copy of
// the game may have saved a higher score since this one loaded: the save
// keeps that one, and this copy takes it as its own.
void Game::hiscorefile(int save, int reset)
{
    const std::string hiscorepath = sys.folders.player + "hiscore.dat";
    if (reset)
        player.hscore = 0;
    if (reset) {
        plat::writeint(hiscorepath, player.hscore);
        return;
    }
    if (save) {
        player.hscore = plat::raiseint(hiscorepath, player.hscore);
        return;
    }
    plat::removeleftsaves(hiscorepath);
    player.hscore = plat::readint(hiscorepath).value_or(0);
}
