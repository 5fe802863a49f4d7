#include "game/viewer.h"

#include <algorithm>
#include <string>

using namespace plat::key;

namespace {

constexpr int speeds[] = {1, 2, 4, 8}; // keys 1 to 4
constexpr int framespersecond = 60;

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
    if (again || (!holding && tape.frames() % pace != 0))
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
        if (tape.viewerhits(digit1 + k))
            pace = speeds[k];
    sys.mixer.mute(pace > 1);
    if (tape.viewerhits(right) && holding)
        stepping = true;
    if (tape.viewerhits(home)) {
        again = true;
        tape.leave();
    }
}

// The bar goes over the frame's bottom rows for as long as it is shown.
void ReplayViewer::present(plat::Tape& tape)
{
    drawbar(tape);
    const std::size_t first = std::size_t(plat::screenheight - barrows) * plat::screenwidth;
    plat::Pixel* rows = sys.gfx.buffer() + first;
    const plat::Pixel* barrow = bar.buffer() + first;
    std::copy(rows, rows + under.size(), under.begin());
    std::copy(barrow, barrow + under.size(), rows);
    tape.hold();
    std::copy(under.begin(), under.end(), rows);
}

// "frame 1234 / 6737   0:20 / 1:52   x4   paused", and where the replay differs.
void ReplayViewer::drawbar(const plat::Tape& tape)
{
    const int top = plat::screenheight - barrows;
    bar.setblend(plat::Blend::solid);
    bar.setcolor(16, 16, 40);
    bar.rect(0, top, plat::screenwidth, barrows);
    bar.setblend(plat::Blend::mask);

    const std::int64_t frame = tape.frames() - 1;
    const std::string position = "frame " + std::to_string(frame) + " / " + std::to_string(replay.frames) + "   " +
                                 playtime(frame) + " / " + playtime(replay.frames) + "   x" + std::to_string(pace) +
                                 (holding ? "   paused" : "");
    bar.setcolor(220, 220, 220);
    bar.text(8, top + 1, position);
    if (differs >= 0) {
        const std::string difference = "differs after frame " + std::to_string(differs);
        bar.setcolor(255, 90, 90);
        bar.text(plat::screenwidth - 8 - plat::Renderer::textwidth(difference), top + 1, difference);
    }
}
