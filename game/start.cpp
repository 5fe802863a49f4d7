// From the program's entry to the first pass of the main loop: the set-up, the
// logo intro over the falling stars, and the hand-over to the title screen.
#include "game/assets.h"
#include "game/game.h"

void Game::run()
{
    startup();
    while (mainpass()) {
    }
    quit();
}

void Game::startup()
{
    sys.settitle("Quillorb");
    // Opening the screen leaves the pointer in its middle.
    sys.input.movemouse(320, 240);
    player.wave = 1;
    starfield_tag::Create(*this);
    musicchannel = 0;
    loadmedia();
    hiscorefile(0, 0);
    player.reset(*this);
    showlogo();

    titlemode = 1;
    // Everything drawn so far (the first star field, the stars' moves during
    // the intro) came from the fixed starting state; play differs every run.
    rng.seed(sys.millisecs());
    fade = 1.0f;
    phasectr = 0;
    cycledone = 0;
}

// The logo at full strength for 251 frames, a fade of 100 frames, then 48
// frames of stars alone: 399 frames unless a click or button 0 cuts it short.
void Game::showlogo()
{
    float logoalpha = 1.0f;
    int logoctr = 0;
    logoimage = sys.gfx.loadpng(assets::logopng);
    logoimage.handlex = 210;
    logoimage.handley = 118;
    sys.gfx.setclscolor(2, 2, 10);
    playmusic(3);

    for (;;) {
        sys.gfx.cls();
        starlist.walk([&](starfield_tag& star) { star.update(*this); });
        sys.gfx.setblend(plat::Blend::alpha);
        sys.gfx.setalpha(logoalpha);
        sys.gfx.drawimage(logoimage, 320, 220);
        if (logoalpha == 1.0f)
            logoctr += 1;
        if (logoctr > 250)
            logoalpha -= 0.01f;
        if (logoalpha < 0) {
            logoalpha = 0;
            logoctr += 1;
        }
        sys.gfx.setalpha(1);
        drawhud();
        drawborders();
        presentframe();
        suspendstep();
        // A close request ends the intro at once; the first pass of the main
        // loop then quits and saves.
        if (quitflag || tape.closerequested()) {
            quitflag = 1;
            break;
        }
        if (logoctr >= 300 || sys.input.mousehits(1) || sys.input.joyhits(0))
            break;
    }
    sys.input.flushkeys();
    sys.input.flushmouse();
}
