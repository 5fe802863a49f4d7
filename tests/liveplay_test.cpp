// Live play on the game's side: a game started from a generator state the hall
// of fame dealt goes out as it is played, and what it sends puts together its
// own data/last.qbr byte for byte; a game with no dealt state sends nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/livestream.h"
#include "tests/support.h"

using namespace plat::key;

namespace {

struct Played {
    std::vector<std::uint8_t> file; // data/last.qbr
    std::uint64_t generator = 0;    // the game's generator in the pass that started the recording
    std::vector<long> sentat;       // the frame of each message sent in the scripted frames
};

// A game from a click on the title screen: the ship moves and fires, the game
// is paused for two seconds and sent to the background for a moment, and F1
// ends it.
Played playgame(Play& p)
{
    Played out;
    const long from = p.sys.frame();
    std::size_t sent = p.sys.sent.size();
    for (long f = from + 1; f < from + 650; ++f)
        p.at(f, [&p, &out, &sent, f, from] {
            if (!p.game.tape.recording())
                out.generator = p.game.rng.state();
            for (; sent < p.sys.sent.size(); ++sent)
                out.sentat.push_back(f);
            p.sys.input.movemouse(100 + int(f * 7 % 440), 440);
            // A click would end the pause.
            if (f % 9 == 0 && (f < from + 295 || f > from + 425))
                p.click();
        });
    p.at(from + 300, [&p] { p.key(space); });
    p.at(from + 420, [&p] { p.key(space); });
    p.at(from + 500, [&p] { p.sys.suspend(30); });
    p.click();
    p.passes(600);
    // Every frame scripted above has been played (the pause's frames come on
    // top of the passes): nothing scripted is left for the next game.
    EXPECT_GE(p.sys.frame(), from + 650);
    p.at(p.sys.frame() + 1, [&p] { p.key(f1); });
    p.passes(2);
    p.game.waitforsaves();
    std::string error;
    out.file = plat::readfile("data/last.qbr", largestreplay, error).value_or(std::vector<std::uint8_t>{});
    EXPECT_FALSE(out.file.empty()) << error;
    return out;
}

} // namespace

TEST(LivePlay, AGameFromADealtStartIsSentAsPlayedAndPutTogetherIsItsFile)
{
    constexpr std::uint64_t dealt = 0x0123456789abcdefull;
    Play p;
    p.game.recordgames = p.game.savereplays = true;
    p.sys.dealt.push_back(dealt);
    p.startup();
    p.passes(5);
    const Played live = playgame(p);

    std::string error;
    const auto replay = readreplay(live.file, error);
    ASSERT_TRUE(replay) << error;
    EXPECT_EQ(replay->start.rng, dealt);
    EXPECT_GT(replay->frames, 600);

    live::Stream stream;
    for (const auto& bytes : p.sys.sent) {
        const auto message = live::readmessage(bytes, error);
        ASSERT_TRUE(message) << error;
        ASSERT_EQ(stream.add(*message), "");
    }
    ASSERT_TRUE(stream.ended());
    EXPECT_EQ(writereplay(stream.replay()), live.file);

    // A piece a quarter of a second, in play and paused alike: the game
    // never holds its input back for longer.
    ASSERT_GE(p.sys.sent.size(), std::size_t(replay->frames / 15));
    for (std::size_t i = 1; i < live.sentat.size(); ++i)
        EXPECT_LE(live.sentat[i] - live.sentat[i - 1], 15) << "message " << i;

    plat::Headless sys;
    Game game(sys);
    EXPECT_TRUE(game.playback(*replay).matches);

    // The dealt state is used up: the next game is the game's own again, its
    // generator as it stood and nothing sent.
    const auto before = p.sys.sent.size();
    const Played own = playgame(p);
    EXPECT_EQ(p.sys.sent.size(), before);
    const auto ownreplay = readreplay(own.file, error);
    ASSERT_TRUE(ownreplay) << error;
    EXPECT_EQ(ownreplay->start.rng, own.generator);
    EXPECT_NE(ownreplay->start.rng, dealt);
}
