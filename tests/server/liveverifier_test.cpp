// The live verifier on the fixtures: its worker process (--verifier --live)
// fed by the server's side as messages come. This program is its own worker
// (/proc/self/exe), as the server is.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "game/verify.h"
#include "server/liveverifier.h"
#include "tests/livecut.h"


namespace {

// What a verifier has told so far.
struct Told {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<hall::LiveVerifier::Progress> progress;
    std::optional<hall::Verdict> verdict;
    int verdicts = 0;

    hall::LiveVerifier verifier(const hall::VerifierLimits& limits = {})
    {
        return hall::LiveVerifier(
            7, limits,
            [this](const hall::LiveVerifier::Progress& p) {
                const std::lock_guard hold(lock);
                progress.push_back(p);
                changed.notify_all();
            },
            [this](const hall::Verdict& v) {
                const std::lock_guard hold(lock);
                verdict = v;
                verdicts += 1;
                changed.notify_all();
            });
    }
    // The verdict, given time enough on a busy machine.
    hall::Verdict awaitverdict()
    {
        std::unique_lock hold(lock);
        changed.wait_for(hold, std::chrono::minutes(2), [this] { return verdict.has_value(); });
        return verdict.value_or(hall::Verdict{false, 0, "no verdict"});
    }
};

} // namespace

// Fed a piece at a time, each fixture is verified with the wave its file
// verifies with, and a line comes for each piece: its calls, and at the
// last the game's frames and score.
TEST(LiveVerifier, PlaysEachFixtureAlongItsStream)
{
    for (const char* name : {"wave1-dies.qbr", "wave2-dies.qbr", "bonusround.qbr"}) {
        const Replay replay = fixture(name);
        const Game::Playback file = playunseen(replay);
        const auto messages = livemessages(replay, 45);
        Told told;
        {
            auto verifier = told.verifier();
            for (const auto& message : messages)
                verifier.feed(message.bytes);
            const hall::Verdict verdict = told.awaitverdict();
            EXPECT_TRUE(verdict.verified) << name << ": " << verdict.reason;
            EXPECT_EQ(verdict.wave, file.wave) << name;
        }
        ASSERT_EQ(told.progress.size(), messages.size() - 2) << name;
        for (std::size_t k = 0; k < told.progress.size(); ++k)
            ASSERT_EQ(told.progress[k].calls, messages[k + 1].calls) << name << ", piece " << k;
        EXPECT_EQ(told.progress.back().frames, replay.frames) << name;
        EXPECT_EQ(told.progress.back().score, replay.score) << name;
        EXPECT_EQ(told.progress.back().wave, file.wave) << name;
        EXPECT_EQ(told.verdicts, 1) << name;
    }
}

// Refused as soon as it is known, with the stream's end never sent: a kept
// hash that differs (the one after frame 300), a piece leaving a gap; and a
// first message that is no start.
TEST(LiveVerifier, RefusesAsSoonAsTheGameIsKnownFalse)
{
    Replay altered = fixture("bonusround.qbr");
    altered.checkpoints[4] ^= 1;
    auto differs = livemessages(altered, 45);
    const auto past = std::find_if(differs.begin(), differs.end(), [](const LiveMessage& m) { return m.frames > 400; });
    differs.erase(past, differs.end());
    auto gap = livemessages(fixture("wave1-dies.qbr"), 45);
    gap.erase(gap.begin() + 3, gap.end());
    gap.push_back(livemessages(fixture("wave1-dies.qbr"), 45)[5]);
    auto nostart = livemessages(fixture("wave1-dies.qbr"), 45);
    nostart.erase(nostart.begin());

    struct Case {
        const char* what;
        std::vector<LiveMessage> messages;
        std::string reason;
    };
    const Case cases[] = {
        {"a kept hash that differs", differs, "it differs after frame 240: a kept hash does not match the game played"},
        {"a gap", gap, "a piece leaving a gap after what is held"},
        {"no start", nostart, "a message before the game's start"},
    };
    for (const auto& c : cases) {
        Told told;
        auto verifier = told.verifier();
        for (const auto& message : c.messages)
            verifier.feed(message.bytes);
        const hall::Verdict verdict = told.awaitverdict();
        EXPECT_FALSE(verdict.verified) << c.what;
        EXPECT_EQ(verdict.reason, c.reason) << c.what;
    }
}

// Dropped mid-game, waiting for more, the verifier ends at once and says
// nothing more.
TEST(LiveVerifier, DroppedMidGameItEndsSilently)
{
    const auto messages = livemessages(fixture("wave2-dies.qbr"), 45);
    Told told;
    {
        auto verifier = told.verifier();
        for (std::size_t k = 0; k < messages.size() / 2; ++k)
            verifier.feed(messages[k].bytes);
        std::unique_lock hold(told.lock);
        told.changed.wait_for(hold, std::chrono::minutes(2),
                              [&] { return told.progress.size() + 1 >= messages.size() / 2; });
    }
    EXPECT_EQ(told.progress.size() + 1, messages.size() / 2);
    EXPECT_EQ(told.verdicts, 0);
}

// The worker's side, as quillorb-server's main starts it.
int main(int argc, char** argv)
{
    if (argc == 5 && argv[1] == std::string("--verifier") && argv[2] == std::string("--live")) {
        hall::VerifierLimits limits;
        limits.frames = std::atoll(argv[4]);
        const int status = hall::runliveverifier(limits);
        std::fflush(nullptr);
        syscall(SYS_exit_group, status);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
