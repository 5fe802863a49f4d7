// The pause screen: the game frozen under a still of the screen, where the
// player steps the music and effect volumes through eleven levels each.
#include <string>

#include "game/game.h"

using namespace plat::key;

namespace {

// Each line is centred on x 320 by its measured width.
void centred(plat::Renderer& gfx, const std::string& line, int y)
{
    gfx.text(320 - plat::Renderer::textwidth(line) / 2, y, line);
}

} // namespace

void Game::pausescreen()
{
    plat::Input& in = sys.input;
    plat::Image still = sys.gfx.createimage(640, 480);
    int shipx = player.x, shipy = player.y;
    drawhud();
    drawborders();
    presentframe();
    sys.gfx.grab(still, 0, 0);
    in.flushkeys();
    in.flushmouse();

    for (;;) {
        // A step adds a single-precision 0.1, so the volumes run 0.1, 0.2,
        // 0.30000001 ... 1.0000001, and the eleventh step wraps to off.
        if (in.keyhits(f2) || in.joyhits(0)) {
            musiclevel += 1;
            musicvolume += 0.1f;
            if (musiclevel > 10) {
                musiclevel = 0;
                musicvolume = 0;
            }
            sys.mixer.setvolume(musicchannel, musicvolume);
        }
        if (in.keyhits(f3) || in.joyhits(1)) {
            sfxlevel += 1;
            sfxvolume += 0.1f;
            if (sfxlevel > 10) {
                sfxlevel = 0;
                sfxvolume = 0;
            }
            playsfx(shot1);
        }

        sys.gfx.setblend(plat::Blend::solid);
        sys.gfx.drawimage(still, 0, 0);
        sys.gfx.setblend(plat::Blend::mask);
        centred(sys.gfx, pausetexts[0], 180);
        sys.gfx.setcolor(255, 255, 0);
        centred(sys.gfx, std::string(pausetexts[1]) + volumelabels[musiclevel], 210);
        centred(sys.gfx, std::string(pausetexts[2]) + volumelabels[sfxlevel], 230);
        sys.gfx.setcolor(255, 255, 255);
        presentframe();

        if (tape.closerequested()) {
            quitflag = 1;
            break;
        }
        // Esc and F1 leave while held; their hits stay pending, so the main
        // loop then quits or aborts in the same frame.
        if (in.keydown(escape) || in.keydown(f1) || in.mousehits(1))
            break;
        if (in.keyhits(space) || in.joyhits(2))
            break;
    }
    player.x = shipx;
    player.y = shipy;
    in.movemouse(shipx, shipy);
}
