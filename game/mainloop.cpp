// The main loop: one pass a frame, the phase machine (title screen, get-ready,
// play, wave-end fly-off, game over), the F1 abort, and quitting.
#include "game/game.h"

using plat::key::escape;
using plat::key::f1;
using plat::key::space;

namespace {

// The footer's credit sits between the version and the quit hint.
constexpr const char* footer = "v1.18 Quillorb Team - Press ESC/B4 to Quit";

} // namespace

bool Game::mainpass()
{
    sys.gfx.cls();
    joymouse();
    starlist.walk([&](starfield_tag& s) { s.update(*this); });
    lazershotlist.walk([&](lazershot_tag& s) { s.update(*this); });
    if (!getready && !waveover && !gameover) {
        if (wavetype == 2)
            drawbonusround();
        spawn();
        beeshotlist.walk([&](beeshot_tag& s) { s.update(*this); });
        beelist.walk([&](starbee_tag& b) { b.update(*this); });
        splatlist.walk([&](beesplat_tag& s) { s.update(*this); });
        particlelist.walk([&](particle_tag& p) { p.update(*this); });
        pointslist.walk([&](points_tag& p) { p.update(*this); });
    }
    player.update(*this, inplay);
    if (titlemode)
        titlescreen();
    if (getready)
        getreadyphase();
    waveendtest();
    if (waveover)
        flyoff();
    if (gameover)
        gameoverphase();
    if ((inplay && sys.input.keyhits(space)) || sys.input.joyhits(2))
        pausescreen();
    if (sys.input.keyhits(f1))
        abortgame();
    drawhud();
    drawborders();
    presentframe();
    suspendstep();
    const bool going = !(sys.input.keyhits(escape) || sys.input.joyhits(3) || quitflag || tape.closerequested());
    recordpass(going);
    return going;
}

void Game::quit()
{
    if (sys.mixer.playing(musicchannel)) {
        sys.mixer.stop(musicchannel);
        sys.delay(500);
    }
    hiscorefile(1, 0);
}

// The three value panels of the bonus round, and a small bee at the bottom for
// each bonus bee that got away.
void Game::drawbonusround()
{
    sys.gfx.setblend(plat::Blend::mask);
    for (int k = 0; k < 3; ++k)
        sys.gfx.drawimage(zoneimage, 160 + 160 * k, 90, k);
    for (int i = 0; i < escapes; ++i) {
        sys.gfx.setscale(0.5f, 0.5f);
        sys.gfx.drawimage(beeimage, 100 + 30 * i, 460, 0);
        sys.gfx.setscale(1, 1);
    }
}

// A ring every `spawndelay` frames in waves of type 0 and 1 and on the title
// screen; a bonus bee every 140 frames in the bonus round.
void Game::spawn()
{
    spawnctr += 1;
    if (wavetype < 2 && spawnctr >= spawndelay) {
        spawnctr = 0;
        spawnidx += 1;
        if (spawnidx > 150)
            spawnidx = 0;
        starbee_tag::Create(*this, 2, 0, 0, 0, spawnidx, 0);
    } else if (wavetype == 2 && spawnctr >= 140) {
        spawnctr = 0;
        starbee_tag::Create(*this, 1, 0, 0, 0, 0, 0);
    }
}

void Game::titlescreen()
{
    sys.gfx.setblend(plat::Blend::mask);
    sys.gfx.drawimage(titleimage, 320, 120);

    // The prompt blinks as a sawtooth of 51 frames.
    sys.gfx.setblend(plat::Blend::alpha);
    sys.gfx.setalpha(fade);
    fade -= 0.02f;
    if (fade < 0)
        fade = 1.0f;
    sys.gfx.drawimage(promptimage, 320, 290);
    sys.gfx.setalpha(1);

    int h = plat::Renderer::textwidth(footer) / 2;
    sys.gfx.setcolor(0, 80, 0);
    sys.gfx.text(322 - h, 464, footer);
    sys.gfx.setcolor(0, 250, 0);
    sys.gfx.text(320 - h, 462, footer);
    sys.gfx.setcolor(255, 255, 255);

    if (sys.input.mousehits(1) || sys.input.joyhits(0))
        startgame();
}

void Game::startgame()
{
    spawnctr = 0;
    spawndelay = 120;
    spawnidx = 0;
    ringcount = 0;
    wavequota = 10;
    wavekills = 0;
    escapes = 0;
    playsfx(gstart);
    phasectr = 0;
    fade = 1.0f;
    titlemode = 0;
    getready = 1;
    clearall();
    wavetype = 0;
    sys.input.flushkeys();
    sys.input.flushmouse();
    player.reset(*this);
    player.score = 0;
    player.wave = 1;
    player.newhs = 0;
}

// The wave's music starts at once; the banner shows from frame 81, fades from
// frame 101, and play begins after frame 267.
void Game::getreadyphase()
{
    phasectr += 1;
    if (phasectr == 1) {
        sys.mixer.stop(musicchannel);
        playmusic(wavetype);
        player.reset(*this);
    }
    if (phasectr > 80) {
        sys.gfx.setblend(plat::Blend::alpha);
        sys.gfx.setalpha(fade);
        sys.gfx.drawimage(wavetype == 2 ? bonusroundimage : getreadyimage, 320, 200);
        sys.gfx.setalpha(1);
        if (phasectr > 100)
            fade -= 0.006f;
        if (!(fade > 0)) {
            player.reset(*this);
            getready = 0;
            inplay = 1;
            fade = 1.0f;
            phasectr = 0;
            sys.input.flushmouse();
        }
    }
}

void Game::waveendtest()
{
    if (!((inplay && wavekills >= wavequota) || escapes >= 3))
        return;
    clearall();
    sys.mixer.stop(musicchannel);
    playsfx(flyaway);
    inplay = 0;
    waveover = 1;
    wavetype += 1;
    if (wavetype > 2) {
        // The bonus round ends the cycle of three; the quota and the delay
        // carry over to the next wave unchanged.
        wavetype = 0;
        cycledone = 1;
    } else {
        wavequota += 10;
        spawnctr = 0;
        spawndelay -= 10;
        if (spawndelay < 20)
            spawndelay = 20;
    }
    fade = 1.0f;
    phasectr = -1;
    escapes = 0;
    wavekills = 0;
    ringcount = 0;
    spawnidx = 0;
}

// The ship climbs off the top at 6 pixels a frame. While it is between
// y -30 and -999 the wave-complete banner shows over a copy flickering in
// random colour and size; the bonus is paid on the first frame above -30.
void Game::flyoff()
{
    player.y -= 6;
    sys.gfx.setblend(plat::Blend::alpha);
    if (player.y < -30 && player.y > -999 && !cycledone) {
        sys.gfx.setalpha(rng.rnd(0.4f, 0.8f));
        float sx = 1.2f + rng.rnd(0, 0.8f);
        float sy = 1.4f + rng.rnd(0, 1.2f);
        sys.gfx.setscale(sx, sy);
        int r = int(rng.rnd(0, 255));
        int g = int(rng.rnd(0, 255));
        int b = int(rng.rnd(0, 255));
        sys.gfx.setcolor(r, g, b);
        sys.gfx.drawimage(wavecompleteimage, 320, 198);
        sys.gfx.setscale(1, 1);
        sys.gfx.setcolor(255, 255, 255);
    } else {
        fade -= 0.006f;
    }
    sys.gfx.setalpha(1);

    if (player.y < -30 && !cycledone) {
        if (player.y < -999)
            sys.gfx.setalpha(fade);
        sys.gfx.setscale(1.2f, 1.4f);
        float x = 318 + rng.rnd(0, 4);
        float y = 198 + rng.rnd(0, 4);
        sys.gfx.drawimage(wavecompleteimage, x, y);
        if (player.y < -999)
            sys.gfx.setalpha(1);
        sys.gfx.setscale(1, 1);
        if (phasectr == -1) {
            playsfx(endwave);
            phasectr = 0;
            player.score += 2000;
            player.wave += 1;
        }
    }

    if ((!(fade > 0) || cycledone) && player.y < -299) {
        getready = 1;
        waveover = 0;
        fade = 1.0f;
        phasectr = 0;
        cycledone = 0;
    }
}

// The banner holds for 120 frames, fades, and the title screen returns after
// frame 287; the ship's splat and debris go on animating meanwhile.
void Game::gameoverphase()
{
    sys.gfx.setblend(plat::Blend::alpha);
    sys.gfx.setalpha(fade);
    sys.gfx.drawimage(gameoverimage, 320, 200);
    sys.gfx.setalpha(1);
    splatlist.walk([&](beesplat_tag& s) { s.update(*this); });
    particlelist.walk([&](particle_tag& p) { p.update(*this); });
    phasectr += 1;
    if (phasectr > 120)
        fade -= 0.006f;
    if (!(fade > 0)) {
        player.reset(*this);
        gameover = 0;
        player.dead = 0;
        titlemode = 1;
        spawndelay = 30;
        playmusic(3);
        sys.input.flushmouse();
    }
}

// F1, in any phase: one empty frame, a second of silence, the title screen.
void Game::abortgame()
{
    sys.mixer.stop(musicchannel);
    sys.gfx.cls();
    presentframe();
    sys.delay(1000);
    titlemode = 1;
    inplay = 0;
    getready = 0;
    waveover = 0;
    gameover = 0;
    cycledone = 0;
    player.dead = 0;
    playmusic(3);
    spawndelay = 25;
    wavetype = 0;
    clearall();
    sys.input.flushkeys();
    sys.input.flushmouse();
    player.reset(*this);
}
