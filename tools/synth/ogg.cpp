/*
 * Turns samples into an Ogg Vorbis stream in memory, decodes that stream again to measure its real
 * peak, and writes it to disk only once the peak is low enough. Each attempt builds a fresh
 * Encoder, whose libvorbis state feeds packets into a libogg stream that hands back pages for a
 * byte string. Reader then plays the part of a file over those bytes for the decoder. An empty
 * string stands for failure throughout.
 */
#include "ogg.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace synth {

namespace {

// Any fixed number: the same samples then always give the same file.
constexpr int serialnumber = 0x51756f72;
constexpr std::size_t blockframes = 4096;

class Encoder {
public:
    Encoder(int channels, float quality)
    {
        vorbis_info_init(&info);
        // Records whether the settings were accepted; the analysis state and block are set up, and
        // later cleared, only if they were.
        ok = vorbis_encode_init_vbr(&info, channels, rate, quality) == 0;
        vorbis_comment_init(&comment);
        vorbis_comment_add_tag(&comment, "ENCODER", "quillorb_synth");
        if (ok) {
            vorbis_analysis_init(&dsp, &info);
            vorbis_block_init(&dsp, &block);
        }
        ogg_stream_init(&stream, serialnumber);
    }
    ~Encoder()
    {
        // Teardown runs against the order of setup, since the block refers to the analysis state
        // and that state refers to info.
        ogg_stream_clear(&stream);
        if (ok) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // The library structs point at one another and own heap memory, so a copy would share and free
    // the same state.
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool encode(const Pcm& pcm, std::string& out)
    {
        if (!ok)
            return false;
        writeheaders(out);
        const std::size_t frames = pcm.frames();
        for (std::size_t start = 0; start < frames; start += blockframes) {
            const std::size_t n = std::min(blockframes, frames - start);
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            // Splits interleaved samples into one array per channel: in stereo, with start 4096,
            // frame i = 1 and channel 1 come from index 4097 * 2 + 1 = 8195.
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < pcm.channels; ++c)
                    buffer[c][i] = pcm.data[(start + i) * std::size_t(pcm.channels) + std::size_t(c)];
            vorbis_analysis_wrote(&dsp, int(n));
            drain(out);
        }
        // Zero frames marks the end of the input. The final drain then gets the last blocks, and
        // the stream's end position matches the frames submitted.
        vorbis_analysis_wrote(&dsp, 0);
        drain(out);
        return true;
    }

private:
    void writeheaders(std::string& out)
    {
        ogg_packet id, commentpacket, codebooks;
        vorbis_analysis_headerout(&dsp, &comment, &id, &commentpacket, &codebooks);
        ogg_stream_packetin(&stream, &id);
        ogg_stream_packetin(&stream, &commentpacket);
        ogg_stream_packetin(&stream, &codebooks);
        // Flushing forces out even part-filled pages, so the audio starts on a page of its own, as
        // Vorbis requires.
        ogg_page page;
        while (ogg_stream_flush(&stream, &page))
            writepage(page, out);
    }

    void drain(std::string& out)
    {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                // Unlike a flush, this yields a page only when enough data has gathered or the
                // stream has ended.
                while (ogg_stream_pageout(&stream, &page))
                    writepage(page, out);
            }
        }
    }

    static void writepage(const ogg_page& page, std::string& out)
    {
        out.append(reinterpret_cast<const char*>(page.header), std::size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), std::size_t(page.body_len));
    }

    bool ok = false;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
};


// Reading an encoded stream back out of memory.
struct Reader {
    const std::string& bytes;
    std::size_t pos = 0;
    static std::size_t read(void* to, std::size_t size, std::size_t count, void* self)
    {
        Reader& r = *static_cast<Reader*>(self);
        // Clipped to what is left, so at the end it returns 0, which the decoder takes as end of
        // file.
        const std::size_t n = std::min(size * count, r.bytes.size() - r.pos);
        std::memcpy(to, r.bytes.data() + r.pos, n);
        r.pos += n;
        return size ? n / size : 0;
    }
};

// The largest magnitude the decoder gives back, or a negative value when the
// stream does not decode.
float decodedpeak(const std::string& bytes)
{
    Reader reader{bytes};
    OggVorbis_File file;
    // Without a seek callback the decoder reads the stream once, front to back.
    if (ov_open_callbacks(&reader, &file, nullptr, 0, {Reader::read, nullptr, nullptr, nullptr}) != 0)
        return -1;
    float top = 0;
    for (;;) {
        float** channels;
        int section;
        // Float output keeps peaks above 1 that integer samples would clip.
        const long n = ov_read_float(&file, &channels, 4096, &section);
        if (n <= 0) {
            ov_clear(&file);
            return n < 0 ? -1 : top;
        }
        for (int c = 0; c < ov_info(&file, -1)->channels; ++c)
            for (long i = 0; i < n; ++i)
                top = std::max(top, std::abs(channels[c][i]));
    }
}

// The coding error can lift a peak above the input's; a stream that comes
// back louder than this is encoded again, quieter by the overshoot.
constexpr float peaklimit = 0.891f; // -1 dBFS

// Takes its own copy because a retry scales the samples. A peak of 0.95 gives a gain of 0.891 /
// 0.95 * 0.98, about 0.919, aiming for 0.873; the extra 2% leaves room for a new coding error.
// Scaling accumulates over at most four attempts.
std::string encode(Pcm pcm, float quality)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string bytes;
        Encoder encoder(pcm.channels, quality);
        if (!encoder.encode(pcm, bytes))
            return {};
        const float top = decodedpeak(bytes);
        if (top < 0)
            return {};
        if (top <= peaklimit)
            return bytes;
        scale(pcm.data, peaklimit / top * 0.98f);
    }
    return {};
}

} // namespace

bool writeogg(const Pcm& pcm, float quality, const std::string& path)
{
    const std::string bytes = encode(pcm, quality);
    if (bytes.empty()) {
        std::fprintf(stderr, "quillorb_synth: failed to encode %s\n", path.c_str());
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing first flushes the buffer, so a late write error still shows in the test below.
    out.close();
    if (!out)
        std::fprintf(stderr, "quillorb_synth: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return bool(out);
}

std::string encoderversion() { return vorbis_version_string(); }

} // namespace synth
