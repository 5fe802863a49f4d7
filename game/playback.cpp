// Playing a recorded game back (record.cpp records it): its start state put
// in place, then its passes run on the tape's recorded input, the frames
// shown to a watcher or, unseen, only hashed.
#include <span>

#include "game/game.h"

// The click emptied every list but the stars, so the stars are all there is
// to put back.
void Game::restore(const StartState& s)
{
    static_cast<ShellState&>(*this) = s;
    rng.setstate(s.rng);
    clearall();
    starlist.clear();
    for (const auto& star : s.stars) {
        auto made = std::make_unique<starfield_tag>();
        made->x = star.x;
        made->y = star.y;
        made->size = star.size;
        starlist.append(std::move(made));
    }
    sys.input = s.input;
}

// The feed as the tape reads it; asked for more, it is told how far the game
// has come.
struct Game::Fed final : plat::TapeFeed {
    Fed(Game& game, GameFeed& feed, Playback& seen) : game(game), feed(feed), sofar(seen) {}

    std::span<const std::uint8_t> stream() const override { return feed.held().tape; }
    std::int64_t calls() const override { return feed.held().calls; }
    std::span<const std::uint64_t> kept() const override { return feed.held().checkpoints; }
    bool ended() const override { return feed.ended(); }
    std::int64_t frames() const override { return feed.ended() ? feed.held().frames : feed.mostframes(); }
    std::uint64_t hash() const override { return feed.held().hash; }
    bool more() override
    {
        game.takestock(sofar);
        return feed.more(sofar, game.tape);
    }

    Game& game;
    GameFeed& feed;
    Playback& sofar;
};

Game::Playback Game::playback(const Replay& replay, plat::Watcher* watcher)
{
    WholeReplay whole(replay);
    return playback(whole, watcher);
}

Game::Playback Game::playback(GameFeed& feed, plat::Watcher* watcher)
{
    sys.settitle("Quillorb - replay");
    // As at start-up: the sprites are cut on a black screen (black is their
    // see-through colour), and then the clear colour is set.
    loadmedia();
    sys.gfx.setclscolor(2, 2, 10);
    restore(feed.held().start);
    // The wave's music, started in the pass of the click, plays on.
    if (getready)
        playmusic(wavetype);

    Playback seen;
    Fed fed(*this, feed, seen);
    tape.play(fed);
    tape.watch(watcher);
    tape.drawonlyhashed = unseen;
    while (anotherpass(feed, seen) && !tape.left()) {
        if (unseen)
            chooserows();
        const bool going = mainpass();
        seen.passes += 1;
        if (!going || (unseen && sys.gfx.readoutofdate()))
            break;
    }
    tape.stop();
    tape.drawonlyhashed = false;
    sys.gfx.drawonly(0, plat::screenheight);
    sys.mixer.stop(musicchannel);

    takestock(seen);
    const Replay& recorded = feed.held();
    const bool ended = feed.ended();
    if (seen.firstdifference < 0 && ended &&
        (recorded.checkpoints.size() > tape.checkpoints().size() || seen.hash != recorded.hash ||
         seen.frames != recorded.frames))
        seen.firstdifference = std::int64_t(tape.checkpoints().size()) * plat::Tape::checkpointevery;
    seen.matches = ended && !seen.left && !tape.overran() && seen.firstdifference < 0 &&
                   seen.passes == recorded.passes && seen.frames == recorded.frames && seen.score == recorded.score &&
                   seen.hash == recorded.hash && seen.calls == recorded.calls;
    return seen;
}

// A pass is played when the feed holds calls for it, or, once the game has
// ended, while its passes last.
bool Game::anotherpass(const GameFeed& feed, const Playback& seen)
{
    for (;;) {
        if (feed.ended())
            return seen.passes < feed.held().passes;
        if (tape.calls() < feed.held().calls)
            return true;
        if (!tape.takemore())
            return false;
    }
}

void Game::takestock(Playback& seen) const
{
    seen.calls = tape.calls();
    seen.frames = tape.frames();
    seen.background = tape.backgroundpolls() * backgroundpoll;
    seen.score = player.score;
    seen.wave = player.wave;
    seen.hash = tape.hash();
    seen.firstdifference = tape.firstdifference();
    seen.left = tape.left();
    seen.outofdate = sys.gfx.readoutofdate();
}

// Unseen, a pass draws only the rows its frame's hash reads (the tape moves
// them on at each frame), unless it may show the pause screen, which grabs the
// whole screen, or abort the game (F1), which clears the screen and presents
// twice. Both wait for a key or button press, and presses reach the input
// only between passes, so a pass knows beforehand that it must draw all.
void Game::chooserows()
{
    const plat::Input& in = sys.input;
    const bool all = in.keywaiting(plat::key::space) || in.joywaiting(2) || in.keywaiting(plat::key::f1);
    const int top = tape.nexthashed();
    sys.gfx.drawonly(all ? 0 : top, all ? plat::screenheight : top + plat::Tape::hashedrows);
}
