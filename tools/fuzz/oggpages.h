// Every Ogg page carries a CRC of itself, and the decoder drops a page whose
// CRC is wrong without reading it. The fuzz target rewrites the CRCs of the
// pages it is given, so that its mutations reach the Vorbis decoder instead of
// stopping at the checksum; the tests use it to make files whose headers say
// odd things.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

// The CRC of Ogg: polynomial 0x04c11db7, no reflection, starting from 0.
inline std::uint32_t oggcrc(std::span<const unsigned char> bytes)
{
    std::uint32_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= std::uint32_t(b) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Sets the CRC of every whole page in the bytes. A page is a 27-byte header
// (the CRC at bytes 22 to 25, least significant first), a table of segment
// sizes whose length is header byte 26, and the segments.
inline void fixoggcrcs(std::span<unsigned char> bytes)
{
    for (std::size_t p = 0; p + 27 <= bytes.size(); ++p) {
        const std::size_t segments = bytes[p + 26];
        if (std::memcmp(&bytes[p], "OggS", 4) != 0 || p + 27 + segments > bytes.size())
            continue;
        std::size_t end = p + 27 + segments;
        for (std::size_t i = 0; i < segments; ++i)
            end += bytes[p + 27 + i];
        if (end > bytes.size())
            continue;
        std::memset(&bytes[p + 22], 0, 4);
        const std::uint32_t crc = oggcrc(bytes.subspan(p, end - p));
        for (int i = 0; i < 4; ++i)
            bytes[p + 22 + i] = (unsigned char)(crc >> (8 * i));
        p = end - 1;
    }
}
