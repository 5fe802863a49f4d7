// Everything the game keeps from frame to frame, in one place and under the
// game's own names: the shell's replayed state (shellstate.h: the phase flags,
// the wave state, the main loop's counters, the volumes and the player), and
// beside it the generator, the pictures and sounds and the entity lists. A
// test makes a fresh game by making a fresh Game on a headless platform.
//
// The functions declared here are the game shell; each file of game/ holds a
// group of them (named beside each group).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "entities/beeshot.h"
#include "entities/beesplat.h"
#include "entities/lazershot.h"
#include "entities/particle.h"
#include "entities/player.h"
#include "entities/points.h"
#include "entities/starbee.h"
#include "entities/starfield.h"
#include "game/entitylist.h"
#include "game/livestream.h"
#include "game/random.h"
#include "game/replayfile.h"
#include "game/shellstate.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/tape.h"

class GameFeed;

struct Game : ShellState {
    explicit Game(plat::Platform& platform) : sys(platform), tape(platform) {}
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    plat::Platform& sys;
    // The platform calls through which input comes in (present, suspended,
    // closerequested) go through the tape, which records and replays them.
    plat::Tape tape;
    Random rng;

    plat::Channel musicchannel = 0; // the channel the music plays on

    // Pictures, cut from the sprite sheet by loadmedia.
    plat::Image shipimage, beeimage, splatimage, pointsimage, zoneimage, laserimage, dotimage;
    plat::Image titleimage, promptimage, getreadyimage, bonusroundimage, wavecompleteimage;
    plat::Image gameoverimage, captionimage, digitimage;
    plat::Image logoimage;

    // Sound effects, named after their files. The sound `hscore` is not the
    // player's `hscore`, the high score.
    plat::Sound shot1, hypersp, gstart, endwave, bround, bhit, bhit1, lswarm, sswarm;
    plat::Sound sbhit, sbdie, shipdie, flyaway, beewarp, hscore;

    static constexpr std::array<const char*, 3> pausetexts{
        "** Paused **", "F2/B1=Adjust Music Volume:", "F3/B2=Adjust SoundFX Volume:"};
    static constexpr std::array<const char*, 11> volumelabels{
        "(off)", "(10%)", "(20%)", "(30%)", "(40%)", "(50%)", "(60%)", "(70%)", "(80%)", "(90%)", "(100%)"};
    static constexpr std::array<int, 8> speedvalues{1, 2, 3, 4, 5, 6, 7, 8};
    static constexpr std::array<int, 8> pointvalues{25, 50, 100, 200, 400, 800, 1600, 3200};

    EntityList<lazershot_tag> lazershotlist;
    EntityList<starbee_tag> beelist;
    EntityList<beeshot_tag> beeshotlist;
    EntityList<beesplat_tag> splatlist;
    EntityList<points_tag> pointslist;
    EntityList<particle_tag> particlelist;
    EntityList<starfield_tag> starlist;

    // start.cpp: from the program's entry to the first title-screen pass.
    void startup(); // includes the logo intro
    void showlogo();
    void run();     // startup, the main loop, quit

    // mainloop.cpp
    bool mainpass(); // one frame; false once the program should end
    void quit();     // stop the music and save the high score
    // Every entity list but the stars emptied. Written here, so that the
    // entities' files and the ship's death, which the main loop calls, call
    // nothing back in it.
    void clearall()
    {
        beelist.clear();
        lazershotlist.clear();
        splatlist.clear();
        beeshotlist.clear();
        pointslist.clear();
        particlelist.clear();
    }
    void drawbonusround();
    void spawn();
    void titlescreen();
    void startgame();
    void getreadyphase();
    void waveendtest();
    void flyoff();
    void gameoverphase();
    void abortgame(); // F1

    // shipdeath.cpp
    void destroyship(); // a diving bee or a bee shot touched the ship

    // media.cpp
    void loadmedia();

    // hud.cpp
    void drawhud();
    void drawborders();
    void hiscorefile(int save, int reset);

    // pause.cpp
    void pausescreen();

    // sound.cpp
    void playmusic(int n);
    void playsfx(const plat::Sound& sound);
    void suspendstep();
    // In the background the game asks every so often whether it is back.
    static constexpr int backgroundpoll = 10; // ms

    // controls.cpp
    void joymouse();

    // record.cpp: every game recorded, from the pass after the click that
    // starts it to the pass that ends it (game over, F1, or quitting). A game
    // started from a generator state the hall of fame dealt is also played
    // live: its recording goes to sys.sendlive() as it grows.
    bool recordgames = false; // the real program and the soak record; tests that need it too
    bool savereplays = false; // to data/last.qbr, and data/best.qbr for a new high score
    std::vector<std::uint8_t> lastreplay; // the file of the last game recorded
    void recordpass(bool going); // at the end of every pass
    void waitforsaves();         // until the replays being written are on disk
    // The frame shown, through the tape; a game played live sends a piece
    // of its recording every 15 frames, whichever loop presents them.
    void presentframe();
    StartState startstate() const;

    // playback.cpp: a recorded game played again.
    void restore(const StartState& start);

    // What playing a replay back showed, beside what the file says; while it
    // plays, how far it has come.
    struct Playback {
        std::int64_t passes = 0, calls = 0, frames = 0;
        std::int64_t background = 0; // ms the game waited in the background
        int score = 0, wave = 0;
        std::uint64_t hash = 0;
        std::int64_t firstdifference = -1; // the frame after which the hashes first differ
        bool left = false;                 // the viewer left before the end
        bool outofdate = false;            // unseen, a frame read rows it had not drawn
        bool matches = false;
    };
    // A fresh game: loads its pictures and sounds, takes the replay's start
    // and plays its passes, shown to `watcher` if there is one (the viewer);
    // the high score is not saved.
    Playback playback(const Replay& replay, plat::Watcher* watcher = nullptr);
    // The same for a game that comes in as it is played: each pass starts
    // once the feed holds calls for it or its end, and each call waits for
    // its records. Unseen, it stops at the first frame that read rows it had
    // not drawn (outofdate), to be played again drawing everything.
    Playback playback(GameFeed& feed, plat::Watcher* watcher = nullptr);
    // Nobody sees or hears the game (a replay being verified): no sound is
    // loaded, and each pass draws only the rows its frame hash reads.
    bool unseen = false;

private:
    struct Fed;
    bool anotherpass(const GameFeed& feed, const Playback& seen);
    void takestock(Playback& seen) const;
    void chooserows();
    void startrecording();
    void finishrecording();
    StartState recordedstart;
    std::int64_t recordedpasses = 0;
    bool playinglive = false;
    live::Cutter livecutter;
    long livecutframe = 0; // the frame of the last piece sent
    plat::BackgroundWriter replaywriter;
};

// A recorded game to play back: a file, held whole, or a game that comes in
// as it is played (game/livefeed.h).
class GameFeed {
public:
    // What has come: the build, the start, the tape (whole records, of the
    // calls before `calls`) and the kept hashes so far; once it has ended,
    // all of it with its counts.
    virtual const Replay& held() const = 0;
    virtual bool ended() const = 0;
    // Before the end, the most frames the game may present.
    virtual std::int64_t mostframes() const = 0;
    // Waits for more of the game, the playback having played `sofar` on
    // `tape` (every call held); false when no more will come.
    virtual bool more(const Game::Playback& sofar, plat::Tape& tape) = 0;

protected:
    ~GameFeed() = default;
};

// A replay file: all of it there from the start.
class WholeReplay final : public GameFeed {
public:
    explicit WholeReplay(const Replay& replay) : replay(replay) {}
    const Replay& held() const override { return replay; }
    bool ended() const override { return true; }
    std::int64_t mostframes() const override { return replay.frames; }
    bool more(const Game::Playback&, plat::Tape&) override { return false; }

private:
    const Replay& replay;
};
