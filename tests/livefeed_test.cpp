// A game played back as its live messages come: cut into pieces of any size,
// it plays exactly as its file does; a kept hash that differs is found when
// the piece that holds it is played, long before the end; a stream that
// breaks off or does not follow ends the playback, not matching.
#include <gtest/gtest.h>


#include "game/livefeed.h"
#include "game/verify.h"
#include "tests/livecut.h"


namespace {

constexpr std::int64_t anhour = 216000;

// The messages given one at a time as the playback asks, each asking noted
// with how far the playback had come.
struct Sender {
    std::vector<LiveMessage> messages;
    std::size_t sent = 0;
    std::vector<Game::Playback> asked;
    LiveFeed feed{[this](const Game::Playback& sofar, plat::Tape&) -> std::optional<std::vector<std::uint8_t>> {
                      asked.push_back(sofar);
                      if (sent == messages.size())
                          return std::nullopt;
                      return messages[sent++].bytes;
                  },
                  anhour};

    explicit Sender(std::vector<LiveMessage> all) : messages(std::move(all)) {}
    Game::Playback play()
    {
        EXPECT_EQ(feed.take(messages[sent++].bytes), "");
        return playunseen(feed);
    }
};

} // namespace

TEST(LiveFeed, PlaysAsItsFileInPiecesOfAnySize)
{
    for (const char* name : {"wave1-dies.qbr", "wave2-dies.qbr", "bonusround.qbr"}) {
        const Replay replay = fixture(name);
        const Game::Playback file = playunseen(replay);
        ASSERT_TRUE(file.matches) << name;
        for (const std::int64_t calls : {std::int64_t(1), std::int64_t(45), std::int64_t(1000), replay.calls}) {
            Sender s(livemessages(replay, calls));
            const Game::Playback fed = s.play();
            const auto what = std::string(name) + " in pieces of " + std::to_string(calls) + " calls";
            EXPECT_TRUE(fed.matches) << what;
            EXPECT_EQ(fed.passes, file.passes) << what;
            EXPECT_EQ(fed.calls, file.calls) << what;
            EXPECT_EQ(fed.frames, file.frames) << what;
            EXPECT_EQ(fed.score, file.score) << what;
            EXPECT_EQ(fed.wave, file.wave) << what;
            EXPECT_EQ(fed.hash, file.hash) << what;
            EXPECT_EQ(s.sent, s.messages.size()) << what;
            // The playback waited for each piece once, having played every call before it.
            ASSERT_EQ(s.asked.size(), s.messages.size() - 1) << what;
            for (std::size_t k = 1; k < s.asked.size(); ++k)
                ASSERT_EQ(s.asked[k].calls, s.messages[k].calls) << what << ", piece " << k;
        }
    }
}

// The kept hash after frame 300 altered in the stream: the playback knows it
// differs after frame 240 when it next asks for more, the piece that holds
// it played, and no frame later than that piece's.
TEST(LiveFeed, AKeptHashThatDiffersIsFoundWhenItsPieceIsPlayed)
{
    Replay replay = fixture("bonusround.qbr");
    replay.checkpoints[4] ^= 1;
    Sender s(livemessages(replay, 45));
    const Game::Playback fed = s.play();
    EXPECT_FALSE(fed.matches);
    EXPECT_EQ(fed.firstdifference, 240);
    const auto found = std::find_if(s.asked.begin(), s.asked.end(),
                                    [](const Game::Playback& p) { return p.firstdifference >= 0; });
    ASSERT_NE(found, s.asked.end());
    EXPECT_EQ(found->firstdifference, 240);
    EXPECT_GE(found->frames, 300);
    EXPECT_LE(found->frames, 300 + 20);
}

// A stream that stops before its end, or whose next message does not follow,
// ends the playback there: the game is told the window closes, and does not
// match.
TEST(LiveFeed, AStreamThatBreaksOffEndsThePlayback)
{
    const Replay replay = fixture("wave2-dies.qbr");
    auto cut = livemessages(replay, 45);
    cut.resize(cut.size() / 2);
    auto gap = livemessages(replay, 45);
    gap.erase(gap.begin() + 5);
    for (auto& messages : {cut, gap}) {
        Sender s(messages);
        const Game::Playback fed = s.play();
        EXPECT_FALSE(fed.matches);
        EXPECT_LT(fed.frames, replay.frames);
        EXPECT_GE(fed.calls, s.messages[s.sent - 2].calls);
    }
    Sender s(gap);
    s.play();
    EXPECT_EQ(s.feed.fault(), "a piece leaving a gap after what is held");
}
