#include "server/names.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <array>
#include <clocale>
#include <wctype.h>
#include <locale.h>
#include <stdexcept>
#include <vector>

namespace hall {
namespace {

constexpr std::size_t longestname = 16;

// The code points of `text`, or nothing when it is not well-formed UTF-8
// (overlong forms and surrogates included).
std::optional<std::vector<char32_t>> decode(std::string_view text)
{
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (!length || i + length > text.size())
            return std::nullopt;
        char32_t point = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2)
                return std::nullopt;
            point = point << 6 | (next & 0x3f);
        }
        constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return std::nullopt;
        points.push_back(point);
        i += length;
    }
    return points;
}

std::string encode(const std::vector<char32_t>& points)
{
    std::string text;
    for (const char32_t p : points) {
        if (p < 0x80) {
            text += char(p);
        } else if (p < 0x800) {
            text += char(0xc0 | p >> 6);
            text += char(0x80 | (p & 0x3f));
        } else if (p < 0x10000) {
            text += char(0xe0 | p >> 12);
            text += char(0x80 | (p >> 6 & 0x3f));
            text += char(0x80 | (p & 0x3f));
        } else {
            text += char(0xf0 | p >> 18);
            text += char(0x80 | (p >> 12 & 0x3f));
            text += char(0x80 | (p >> 6 & 0x3f));
            text += char(0x80 | (p & 0x3f));
        }
    }
    return text;
}

// The C library's character classes for all of Unicode.
locale_t unicode()
{
    static const locale_t locale = [] {
        const locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (!made)
            throw std::runtime_error("the C.UTF-8 locale is missing");
        return made;
    }();
    return locale;
}

// Characters that print nothing yet are not spaces: joiners, marks of
// direction, the soft hyphen, variation selectors, tags, fillers.
bool invisible(char32_t p)
{
    return p == 0xad || p == 0x34f || p == 0x61c || p == 0x115f || p == 0x1160 || p == 0x17b4 || p == 0x17b5 ||
           (p >= 0x180b && p <= 0x180f) || (p >= 0x200b && p <= 0x200f) || (p >= 0x202a && p <= 0x202e) ||
           (p >= 0x2060 && p <= 0x206f) || p == 0x3164 || (p >= 0xfe00 && p <= 0xfe0f) || p == 0xfeff ||
           p == 0xffa0 || (p >= 0xfff0 && p <= 0xfffb) || (p >= 0x1d173 && p <= 0x1d17a) ||
           (p >= 0xe0000 && p <= 0xe0fff);
}

std::string hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

bool space(char32_t p) { return iswspace_l(wint_t(p), unicode()) || p == 0xa0 || p == 0x3000; }

} // namespace

std::optional<std::string> cleanname(std::string_view raw, std::string& error)
{
    auto points = decode(raw);
    if (!points) {
        error = "the name is not UTF-8";
        return std::nullopt;
    }
    while (!points->empty() && space(points->back()))
        points->pop_back();
    std::size_t first = 0;
    while (first < points->size() && space((*points)[first]))
        ++first;
    points->erase(points->begin(), points->begin() + first);
    if (points->empty() || points->size() > longestname) {
        error = "a name is 1 to 16 characters";
        return std::nullopt;
    }
    for (const char32_t p : *points) {
        if (invisible(p) || (!iswprint_l(wint_t(p), unicode()) && p != 0x3000)) {
            error = "a name has only printable, visible characters";
            return std::nullopt;
        }
    }
    return encode(*points);
}

std::string foldname(const std::string& name)
{
    auto points = decode(name).value_or(std::vector<char32_t>{});
    for (auto& p : points)
        p = char32_t(towlower_l(wint_t(p), unicode()));
    return encode(points);
}

std::string newkey()
{
    std::array<std::uint8_t, 16> bits;
    if (getrandom(bits.data(), bits.size(), 0) != ssize_t(bits.size()))
        throw std::runtime_error("no random bits for a key");
    return hex(bits);
}

std::string sha256hex(std::span<const std::uint8_t> bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    return hex(std::span(digest, length));
}

std::string sha256hex(std::string_view text)
{
    return sha256hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace hall
