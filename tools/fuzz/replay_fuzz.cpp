// libFuzzer target: bytes read as a replay file, as `quillorb --verify` and
// `--replay` read one. Bytes that are no replay must be turned away with a
// reason, never crash or hang; a replay that is taken must write out again as
// one that reads back to the same bytes.
#include <cstdint>
#include <span>
#include <string>

#include "game/replayfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    const auto replay = readreplay(std::span(data, size), error);
    if (!replay) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    const auto written = writereplay(*replay);
    const auto again = readreplay(written, error);
    if (!again || writereplay(*again) != written)
        __builtin_trap();
    return 0;
}
