// Small Ogg Vorbis files made on the spot for the sound tests and benchmarks.
// Each packet gets a page of its own, so that even a tenth of a second has
// several pages to cut short or damage.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

struct Tone {
    int channels = 1;
    long rate = 44100;
    double seconds = 0.1;
    float amplitude = 0.5f;
};

// A sine of 441 Hz on the left (100 frames a cycle at 44.1 kHz), and of
// 882 Hz on the right of a stereo file, so that swapped sides would show.
inline double tonehz(int channel)
{
    return 441.0 * (channel + 1);
}

inline void writetone(const std::string& path, const Tone& tone)
{
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, tone.channels, tone.rate, 0.3f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    std::FILE* out = std::fopen(path.c_str(), "wb");

    auto put = [&](ogg_packet& packet) {
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        while (ogg_stream_flush(&stream, &page)) {
            std::fwrite(page.header, 1, std::size_t(page.header_len), out);
            std::fwrite(page.body, 1, std::size_t(page.body_len), out);
        }
    };
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
                put(packet);
        }
    };

    ogg_packet id, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &codebooks);
    put(id);
    put(comments);
    put(codebooks);
    const long total = std::lround(tone.seconds * double(tone.rate));
    for (long done = 0, n = 0; done < total; done += n) {
        n = std::min(1024L, total - done);
        float** buffer = vorbis_analysis_buffer(&dsp, int(n));
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < tone.channels; ++c)
                buffer[c][i] = tone.amplitude *
                               float(std::sin(2 * std::numbers::pi * tonehz(c) * double(done + i) / double(tone.rate)));
        vorbis_analysis_wrote(&dsp, int(n));
        drain();
    }
    vorbis_analysis_wrote(&dsp, 0);
    drain();

    std::fclose(out);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}
