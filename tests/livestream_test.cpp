// Live play's messages: a recorded game cut into pieces as it would be sent
// and put together again is its replay file byte for byte; a stream whose
// messages do not follow each other is turned away with one sentence.
#include <gtest/gtest.h>


#include "game/livestream.h"
#include "tests/livecut.h"


namespace {

// Gives the bytes of each message in sending order: the start comes first, the end last, and the
// pieces lie between. The tests below pick messages by these positions.
std::vector<std::vector<std::uint8_t>> messages(const Replay& replay, std::int64_t calls)
{
    std::vector<std::vector<std::uint8_t>> sent;
    for (auto& message : livemessages(replay, calls))
        sent.push_back(std::move(message.bytes));
    return sent;
}

// Reading and adding can each refuse a message, and the sentence of whichever did so comes back.
// An empty string means the message was taken.
std::string feed(live::Stream& stream, const std::vector<std::uint8_t>& bytes)
{
    std::string error;
    const auto message = live::readmessage(bytes, error);
    return message ? stream.add(*message) : error;
}

} // namespace

TEST(LiveStream, PutTogetherIsTheReplayFileByteForByte)
{
    for (const char* name : {"wave1-dies.qbr", "bonusround.qbr"}) {
        const Replay replay = fixture(name);
        // A piece for every call, pieces of seven calls and pieces of up to a thousand must all
        // join into the same file.
        for (std::int64_t every : {1, 7, 1000}) {
            live::Stream stream;
            for (const auto& message : messages(replay, every))
                ASSERT_EQ(feed(stream, message), "") << name << " every " << every;
            ASSERT_TRUE(stream.ended());
            EXPECT_EQ(writereplay(stream.replay()), writereplay(replay)) << name << " every " << every;
        }
    }
}

TEST(LiveStream, MessagesThatDoNotFollowAreTurnedAway)
{
    const Replay replay = fixture("wave1-dies.qbr");
    const auto sent = messages(replay, 50);
    // Start, three pieces and end are the least the cases need: with fewer messages sent[3] would
    // be the end or out of range, and the gap case would test something else.
    ASSERT_GE(sent.size(), 5u);
    const auto& start = sent.front();
    const auto& end = sent.back();
    auto forged = replay.start;
    forged.spawndelay = 1;
    auto cut = sent[1];
    cut.resize(5);
    auto junk = sent[1];
    junk[0] = 'X';
    const std::vector<std::uint8_t> huge(live::largestmessage + 1, 'T');
    std::string error;
    // Cutting at replay.calls puts the whole game into one piece, at index 1 after the start. Its
    // call count is then lowered to 1 while its tape still holds the records of every call.
    auto all = std::get<live::Piece>(*live::readmessage(messages(replay, replay.calls)[1], error));
    all.calls = 1;
    const auto beyond = live::writemessage(all);

    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> stream;
        const char* error;
    };
    const Case cases[] = {
        {"a piece before the start", {sent[1]}, "a message before the game's start"},
        {"two starts", {start, start}, "a second start"},
        {"a gap", {start, sent[1], sent[3]}, "a piece leaving a gap after what is held"},
        {"a piece sent again", {start, sent[1], sent[2], sent[2]}, "a piece overlapping what is held"},
        {"an end too soon", {start, sent[1], end}, "an end whose counts do not agree with the game streamed"},
        {"a forged start", {live::writemessage(live::Start{replay.build, forged})}, "not a new game: its start has spawndelay 1, a new game's 120"},
        {"a piece cut short", {start, cut}, "a piece cut short"},
        {"no message of ours", {start, junk}, "not a message of live play"},
        {"a message too large", {start, huge}, "a message larger than any a game sends"},
        {"records beyond the piece's calls", {start, beyond}, "a piece whose tape is not whole records of its own calls"},
    };
    for (const auto& c : cases) {
        live::Stream stream;
        std::string last;
        // Stops at the first refusal, so that a later message cannot overwrite its sentence. If
        // nothing is refused, last stays empty and the comparison below fails.
        for (const auto& message : c.stream)
            if (last = feed(stream, message); !last.empty())
                break;
        EXPECT_EQ(last, c.error) << c.what;
    }

    live::Stream stream;
    for (const auto& message : sent)
        ASSERT_EQ(feed(stream, message), "");
    // sent[1] was accepted earlier in this same stream, so what turns it away now is the end that
    // came before it.
    EXPECT_EQ(feed(stream, sent[1]), "a message after the game's end");
}
