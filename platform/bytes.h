// Little-endian bytes in and out, for the files the game writes itself. The
// reader never reads past its end: a read beyond it, or a value out of its
// range, marks the reader failed and gives 0 from then on, so a loader reads
// everything and asks once at the end whether it all made sense.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace plat {

// A float's bits as they are, both ways (what std::bit_cast does; the
// browser build's C++ library lacks it).
inline std::uint32_t floatbits(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
inline float bitsfloat(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out(out) {}

    void u8(unsigned v) { out.push_back(std::uint8_t(v)); }
    void u16(unsigned v) { uint(v, 2); }
    void u32(std::uint32_t v) { uint(v, 4); }
    void u64(std::uint64_t v) { uint(v, 8); }
    void f32(float v) { u32(floatbits(v)); }
    // 7 bits a byte, low first; a set top bit means more follow.
    void varint(std::uint64_t v)
    {
        for (; v >= 0x80; v >>= 7)
            u8(unsigned(v) | 0x80);
        u8(unsigned(v));
    }
    // Small values of either sign in few bytes: 0, -1, 1, -2 ... as 0, 1, 2, 3 ...
    void signedint(std::int64_t v) { varint((std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63)); }
    void bytes(std::span<const std::uint8_t> b)
    {
        for (std::uint8_t v : b)
            out.push_back(v);
    }

private:
    void uint(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            u8(unsigned(v >> (8 * i)));
    }
    std::vector<std::uint8_t>& out;
};

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> in) : in(in) {}

    bool ok() const { return !failed; }
    bool atend() const { return at == in.size(); }
    std::size_t left() const { return in.size() - at; }
    std::size_t position() const { return at; }
    void fail() { failed = true; }

    unsigned u8() { return unsigned(uint(1)); }
    unsigned u16() { return unsigned(uint(2)); }
    std::uint32_t u32() { return std::uint32_t(uint(4)); }
    std::uint64_t u64() { return uint(8); }
    float f32() { return bitsfloat(u32()); }
    std::uint64_t varint()
    {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned b = u8();
            v |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        fail(); // longer than any 64-bit value
        return 0;
    }
    std::int64_t signedint()
    {
        const std::uint64_t v = varint();
        return std::int64_t(v >> 1) ^ -std::int64_t(v & 1);
    }
    // An integer that must lie in lo..hi; 0 and failed when it does not.
    std::int64_t within(std::int64_t v, std::int64_t lo, std::int64_t hi)
    {
        if (v < lo || v > hi) {
            fail();
            return 0;
        }
        return v;
    }
    std::span<const std::uint8_t> bytes(std::size_t n)
    {
        if (failed || n > left()) {
            fail();
            return {};
        }
        at += n;
        return in.subspan(at - n, n);
    }

private:
    std::uint64_t uint(int n)
    {
        const auto b = bytes(std::size_t(n));
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < b.size(); ++i)
            v |= std::uint64_t(b[i]) << (8 * i);
        return v;
    }
    std::span<const std::uint8_t> in;
    std::size_t at = 0;
    bool failed = false;
};

} // namespace plat
