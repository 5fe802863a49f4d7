#include "platform/ogg.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/sound.h"

namespace plat {

namespace {

// An Ogg page is at most a 27-byte header, 255 lacing values and 255 segments
// of 255 bytes.
constexpr std::size_t largestpage = 27 + 255 + 255 * 255;

// Whether the file ends exactly with the page that closes its stream. A file
// cut short has lost that page, and the decoder would quietly play what is
// left. The decoder's position is put back afterwards.
bool endsclosed(std::FILE* file)
{
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const auto size = std::size_t(std::max(std::ftell(file), 0L));
    const std::size_t start = size - std::min(size, largestpage);
    std::vector<unsigned char> tail(size - start);
    const bool read = std::fseek(file, long(start), SEEK_SET) == 0 &&
                      std::fread(tail.data(), 1, tail.size(), file) == tail.size();
    if (std::fseek(file, position, SEEK_SET) != 0 || !read)
        return false;
    for (std::size_t p = 0; p + 27 <= tail.size(); ++p) {
        const std::size_t segments = tail[p + 26];
        if (std::memcmp(&tail[p], "OggS", 4) != 0 || p + 27 + segments > tail.size())
            continue;
        std::size_t end = p + 27 + segments;
        for (std::size_t i = 0; i < segments; ++i)
            end += tail[p + 27 + i];
        const bool lastpage = tail[p + 5] & 0x04;
        if (end == tail.size() && lastpage)
            return true;
    }
    return false;
}

const char* describe(int code)
{
    switch (code) {
    case OV_EREAD:
        return "cannot read it";
    case OV_ENOTVORBIS:
        return "not an Ogg Vorbis file";
    case OV_EVERSION:
        return "unknown Vorbis version";
    case OV_EBADHEADER:
        return "damaged Vorbis headers";
    default:
        return "cannot decode it";
    }
}

std::int16_t tosample(float x)
{
    return std::int16_t(std::clamp(std::lrint(x * 32768.f), -32768L, 32767L));
}

} // namespace

struct OggReader::Decoder {
    OggVorbis_File file{};
    bool opened = false;
    bool loop = false;
    bool damaged = false;
    double step = 1; // source frames per output frame

    // The decoded block being read, one array per channel.
    float** block = nullptr;
    long blockframes = 0;
    long blockpos = 0;
    int channels = 1;
    bool soundsincestart = false; // a guard against looping over nothing

    // Output runs between two neighbouring source frames, `between` of the
    // way from `now` to `next`. Nothing is decoded before the first read, so
    // opening stays cheap.
    std::array<float, 2> now{}, next{};
    bool hasnow = false;
    bool hasnext = false;
    bool primed = false;
    double between = 0;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder()
    {
        if (opened)
            ov_clear(&file);
    }

    // Decodes the next block. At the end of a looping file it goes on from
    // the start, which keeps the seam seamless: the frame after the last is
    // the first.
    bool refill()
    {
        for (;;) {
            int section = 0;
            const long n = ov_read_float(&file, &block, 1024, &section);
            if (n > 0) {
                channels = ov_info(&file, -1)->channels;
                blockframes = n;
                blockpos = 0;
                soundsincestart = true;
                return true;
            }
            if (n == OV_HOLE) {
                damaged = true;
                continue;
            }
            damaged = damaged || n < 0;
            if (!loop || !soundsincestart || ov_raw_seek(&file, 0) != 0)
                return false;
            soundsincestart = false;
        }
    }

    // The next source frame, a mono one on both sides.
    bool fetch(std::array<float, 2>& frame)
    {
        if (blockpos == blockframes && !refill())
            return false;
        frame = {block[0][blockpos], block[std::min(channels, 2) - 1][blockpos]};
        blockpos += 1;
        return true;
    }

    int read(std::int16_t* out, int frames)
    {
        if (!primed) {
            primed = true;
            hasnow = fetch(now);
            hasnext = hasnow && fetch(next);
        }
        int done = 0;
        for (; done < frames && hasnow; ++done) {
            for (int c = 0; c < 2; ++c) {
                const float toward = hasnext ? next[c] : now[c];
                out[2 * done + c] = tosample(now[c] + (toward - now[c]) * float(between));
            }
            for (between += step; between >= 1 && hasnow; between -= 1) {
                now = next;
                hasnow = hasnext;
                hasnext = hasnow && fetch(next);
            }
        }
        return done;
    }
};

OggReader::OggReader(std::unique_ptr<Decoder> d) : decoder(std::move(d)) {}

OggReader::~OggReader() = default;

std::unique_ptr<OggReader> OggReader::open(const std::string& path, bool loop, std::string& error)
{
    std::FILE* in = openregular(path, error);
    if (!in)
        return nullptr;
    auto decoder = std::make_unique<Decoder>();
    if (const int code = ov_open_callbacks(in, &decoder->file, nullptr, 0, OV_CALLBACKS_DEFAULT); code != 0) {
        std::fclose(in);
        error = describe(code);
        return nullptr;
    }
    decoder->opened = true;
    if (!endsclosed(in)) {
        error = "the file is cut short";
        return nullptr;
    }
    if (ov_pcm_total(&decoder->file, -1) <= 0) {
        error = "it holds no sound";
        return nullptr;
    }
    // Sound is recorded at 8 to 192 kHz. Resampled to the mixer's rate, a few
    // bytes claiming 1 Hz would become an hour of sound, and a claim of 4 GHz
    // would decode a hundred thousand frames for every frame played.
    const long rate = ov_info(&decoder->file, -1)->rate;
    if (rate < 8000 || rate > 192000) {
        error = "unsupported sample rate";
        return nullptr;
    }
    decoder->loop = loop;
    decoder->step = double(rate) / Mixer::rate;
    return std::unique_ptr<OggReader>(new OggReader(std::move(decoder)));
}

int OggReader::read(std::int16_t* out, int frames)
{
    return decoder->read(out, frames);
}

bool OggReader::damaged() const
{
    return decoder->damaged;
}

} // namespace plat
