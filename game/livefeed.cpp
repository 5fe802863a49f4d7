/*
 * Each message goes through take(), and the first refusal stays in `why`, so more() stops asking
 * the source and later messages are refused.
 */
#include "game/livefeed.h"

std::string LiveFeed::take(const std::vector<std::uint8_t>& bytes)
{
    if (!why.empty())
        return why;
    const auto message = live::readmessage(bytes, why);
    if (message)
        why = stream.add(*message);
    return why;
}

bool LiveFeed::more(const Game::Playback& sofar, plat::Tape& tape)
{
    if (ended() || !why.empty())
        return false;
    const auto bytes = next(sofar, tape);
    return bytes && take(*bytes).empty();
}
