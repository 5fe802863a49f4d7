#include "game/viewer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

using namespace plat::key;

namespace {

constexpr int speeds[] = {1, 2, 4, 8}; // keys 1 to 4
constexpr int framespersecond = 60;
// A frame of the main loop makes three calls: present, suspended and
// closerequested.
constexpr std::int64_t callsaframe = 3;

// Minutes and seconds of so many frames: "1:52".
std::string playtime(std::int64_t frames)
{
    const std::int64_t seconds = frames / framespersecond;
    const std::int64_t part = seconds % 60;
    return std::to_string(seconds / 60) + (part < 10 ? ":0" : ":") + std::to_string(part);
}

} // namespace

ReplayViewer::ReplayViewer(plat::Platform& platform, const Replay& watched)
    : sys(platform), replay(watched), under(std::size_t(barrows) * plat::screenwidth)
{
}

ReplayViewer::ReplayViewer(plat::Platform& platform)
    : sys(platform),
      streamed(std::in_place, [this](const Game::Playback&, plat::Tape& tape) { return next(tape); }, live::mostframes),
      replay(streamed->held()), under(std::size_t(barrows) * plat::screenwidth)
{
}

bool ReplayViewer::startingover()
{
    if (!again)
        return false;
    again = stepping = false;
    differs = -1;
    return true;
}

// While paused the frame is shown again and again, the replayed game waiting
// in its present(), until Space, a step, Home or Esc.
void ReplayViewer::show(plat::Tape& tape)
{
    takekeys(tape);
    differs = tape.firstdifference();
    if (again || (!holding && skipped(tape)))
        return;
    present(tape);
    for (;;) {
        takekeys(tape);
        if (!holding || stepping || again || tape.left())
            break;
        present(tape);
    }
    stepping = false;
}

void ReplayViewer::takekeys(plat::Tape& tape)
{
    if (tape.viewerhits(space) % 2)
        holding = !holding;
    for (int k = 0; k < int(std::size(speeds)); ++k)
        if (tape.viewerhits(digit1 + k) && !streamed)
            pace = speeds[k];
    sys.mixer.mute(pace > 1 || catching);
    if (tape.viewerhits(right) && holding)
        stepping = true;
    if (tape.viewerhits(home)) {
        again = true;
        tape.leave();
    }
}

// At a higher speed only every so many frames are shown; watching live,
// none while it catches up, from more than two lags behind to one.
bool ReplayViewer::skipped(const plat::Tape& tape)
{
    if (!streamed)
        return tape.frames() % pace != 0;
    receive();
    const std::int64_t far = behind(tape);
    catching = far > 2 * lag || (catching && far > lag);
    sys.mixer.mute(catching);
    return catching;
}

bool ReplayViewer::awaitstart()
{
    for (;;) {
        receive();
        for (; !arrived.empty() && !streamed->started(); arrived.pop_front())
            if (!streamed->take(arrived.front()).empty())
                return false;
        if (streamed->started())
            return true;
        sys.present();
        if (sys.closerequested() || sys.input.keyhits(escape))
            return false;
    }
}

// The messages that have come, kept for the feed; each piece moves the live
// edge on.
void ReplayViewer::receive()
{
    while (auto message = sys.receivelive()) {
        std::string error;
        if (const auto read = live::readmessage(*message, error)) {
            if (const auto* piece = std::get_if<live::Piece>(&*read))
                newestcalls = std::max(newestcalls, piece->calls);
            endcome = endcome || std::holds_alternative<live::End>(*read);
        }
        arrived.push_back(std::move(*message));
    }
}

std::int64_t ReplayViewer::behind(const plat::Tape& tape) const
{
    return std::max<std::int64_t>(0, newestcalls - tape.calls()) / callsaframe;
}

bool ReplayViewer::buffered(const plat::Tape& tape) const
{
    return endcome || behind(tape) >= lag;
}

// The feed's next message. Run dry, the game waits with its frame held until
// about a second more has come, so that it plays on at x1 from there.
std::optional<std::vector<std::uint8_t>> ReplayViewer::next(plat::Tape& tape)
{
    receive();
    starved = starved || arrived.empty();
    while (arrived.empty() || (starved && !buffered(tape))) {
        if (tape.left() || again)
            return std::nullopt;
        present(tape);
        takekeys(tape);
    }
    starved = false;
    auto message = std::move(arrived.front());
    arrived.pop_front();
    return message;
}

// The bar goes over the frame's bottom rows for as long as it is shown.
void ReplayViewer::present(plat::Tape& tape)
{
    if (streamed)
        receive();
    drawbar(tape);
    const std::size_t first = std::size_t(plat::screenheight - barrows) * plat::screenwidth;
    plat::Pixel* rows = sys.gfx.buffer() + first;
    const plat::Pixel* barrow = bar.buffer() + first;
    std::copy(rows, rows + under.size(), under.begin());
    std::copy(barrow, barrow + under.size(), rows);
    tape.hold();
    std::copy(under.begin(), under.end(), rows);
}

// "frame 1234 / 6737   0:20 / 1:52   x4   paused", and where the replay differs;
// watching live until the end has come, "frame 1234   0:20   live, 1.2 s behind".
void ReplayViewer::drawbar(const plat::Tape& tape)
{
    const int top = plat::screenheight - barrows;
    bar.setblend(plat::Blend::solid);
    bar.setcolor(16, 16, 40);
    bar.rect(0, top, plat::screenwidth, barrows);
    bar.setblend(plat::Blend::mask);

    const std::int64_t frame = std::max<long>(0, tape.frames() - 1);
    std::string position = "frame " + std::to_string(frame) + " / " + std::to_string(replay.frames) + "   " +
                           playtime(frame) + " / " + playtime(replay.frames) + "   x" + std::to_string(pace);
    if (streamed && !streamed->ended()) {
        char late[32];
        std::snprintf(late, sizeof late, "%.1f", double(behind(tape)) / framespersecond);
        position = "frame " + std::to_string(frame) + "   " + playtime(frame) + "   live, " + late + " s behind";
    }
    position += holding ? "   paused" : "";
    bar.setcolor(220, 220, 220);
    bar.text(8, top + 1, position);
    if (differs >= 0) {
        const std::string difference = "differs after frame " + std::to_string(differs);
        bar.setcolor(255, 90, 90);
        bar.text(plat::screenwidth - 8 - plat::Renderer::textwidth(difference), top + 1, difference);
    }
}
