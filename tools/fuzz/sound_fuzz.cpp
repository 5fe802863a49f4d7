// libFuzzer target: bytes loaded as a sound effect and as a music track, the
// way the game loads the files in data/, and mixed as the game plays them.
// The bytes go to an in-memory file, so the loader runs exactly as it does on
// disk; the pages' CRCs are set right first, so that mutations get past the
// checksum to the Vorbis decoder.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "tools/fuzz/oggpages.h"

namespace {

// An effect is mixed to its end, up to ten seconds; a track for a quarter
// of a second past its first loop at most, as a wave's music would.
constexpr int effectchunks = 10 * plat::Mixer::rate / 512;
constexpr int trackchunks = plat::Mixer::rate / 4 / 512;

// A file that lives in memory, opened by its path like any other.
struct MemoryFile {
    int fd = memfd_create("quillorb-fuzz.ogg", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    void hold(const std::vector<unsigned char>& bytes) const
    {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            __builtin_trap();
    }
};

void play(const plat::Sound& sound, int chunks)
{
    plat::Mixer mixer;
    const plat::Channel channel = mixer.cue(sound);
    mixer.setvolume(channel, 0.5f);
    mixer.resume(channel);
    std::array<std::int16_t, 2 * 512> out;
    for (int i = 0; i < chunks && mixer.playing(channel); ++i)
        mixer.mix(out.data(), 512);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const MemoryFile file;
    std::vector<unsigned char> bytes(data, data + size);
    fixoggcrcs(bytes);
    file.hold(bytes);
    play(plat::loadsound(file.path, false), effectchunks);
    play(plat::loadsound(file.path, true), trackchunks);
    return 0;
}
