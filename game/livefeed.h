// A game played back as it is played: its live messages (game/livestream.h)
// taken one at a time as the playback needs them, each checked against those
// before it. The hall of fame's verifier plays a live game along its stream
// this way, and the viewer watches one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/livestream.h"

class LiveFeed final : public GameFeed {
public:
    // The next message, waited for if need be, the playback having played
    // `sofar` on `tape`; nothing when no more will come.
    using Source = std::function<std::optional<std::vector<std::uint8_t>>(const Game::Playback& sofar, plat::Tape& tape)>;

    // Before its end the game may present up to `mostframes` frames.
    LiveFeed(Source next, std::int64_t mostframes) : next(std::move(next)), most(mostframes) {}

    // Takes a message: "" when it follows those before, else one sentence
    // why not, and from then on the feed gives no more (fault() says it).
    std::string take(const std::vector<std::uint8_t>& bytes);
    const std::string& fault() const { return why; }
    bool started() const { return stream.started(); }

    const Replay& held() const override { return stream.held(); }
    bool ended() const override { return stream.ended(); }
    std::int64_t mostframes() const override { return most; }
    bool more(const Game::Playback& sofar, plat::Tape& tape) override;

private:
    Source next;
    std::int64_t most;
    live::Stream stream;
    std::string why;
};
