/*
 * Turns a name as typed into the form that is kept, gives the look-alike key by which two names
 * count as one, and makes random keys and SHA-256 digests. cleanname() decodes to UTF-16, trims,
 * checks each character, normalizes, then has ICU check the result as a whole; skeleton() expects
 * a name that has come through it. A name that breaks a rule comes back as nothing with a message,
 * while a failure of ICU, the random source or OpenSSL throws. The only shared state is one ICU
 * checker, set up at first use.
 */
#include "server/names.h"

#include <openssl/evp.h>
#include <sys/random.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <stdexcept>

namespace hall {
namespace {

// In code points, not bytes. The error texts in cleanname() and the `maxlength` of the forms in
// server/pages.cpp repeat the number, so they change together.
constexpr std::size_t longestname = 16;

// ICU's warnings pass, such as the one for a result that fills its buffer with no room for a
// terminator. ICU functions return at once when handed a failed status, so several calls can share
// one check at the end.
void check(UErrorCode status, const char* what)
{
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU: ") + what + ": " + u_errorName(status));
}

// One checker for every thread: ICU's checks and skeletons only read it.
const USpoofChecker* spoofchecker()
{
    // A static local is set up once even when threads arrive together; if the set-up throws, the
    // next call tries again.
    static const USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        uspoof_setChecks(made, USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE, &status);
        // One script, where digits and common punctuation go with any, and
        // Japanese's three (or Korean's two) count as one.
        uspoof_setRestrictionLevel(made, USPOOF_SINGLE_SCRIPT_RESTRICTIVE);
        check(status, "the look-alike checker");
        return made;
    }();
    return checker;
}

std::u16string utf16(std::string_view text, UErrorCode& status)
{
    // UTF-16 never needs more units than UTF-8 has bytes: one to three bytes make one unit, four
    // bytes make two. The status goes back to the caller, for whom bad UTF-8 may be an ordinary
    // error.
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    u_strFromUTF8(out.data(), int32_t(out.size()), &length, text.data(), int32_t(text.size()), &status);
    out.resize(std::size_t(length));
    return out;
}

std::string utf8(const std::u16string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // One unit makes three bytes at most; a surrogate pair makes four from two.
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    u_strToUTF8(out.data(), int32_t(out.size()), &length, text.data(), int32_t(text.size()), &status);
    check(status, "UTF-8");
    out.resize(std::size_t(length));
    return out;
}

std::u16string normalized(const UNormalizer2* form, const std::u16string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // NFKC lengthens a character eighteen times at most (U+FDFA).
    std::u16string out(text.size() * 18 + 1, u'\0');
    const int32_t length = unorm2_normalize(form, text.data(), int32_t(text.size()), out.data(), int32_t(out.size()),
                                            &status);
    check(status, "normalizing a name");
    out.resize(std::size_t(length));
    return out;
}

std::size_t characters(const std::u16string& text) { return std::size_t(u_countChar32(text.data(), int32_t(text.size()))); }

// Why `c` has no place in a name, or nothing. The spaces other than the
// ordinary one, and everything that prints nothing, would let two names
// look alike on the board; private-use characters draw as each font pleases,
// and unassigned ones as nothing yet.
const char* unfit(UChar32 c)
{
    if (c == ' ')
        return nullptr;
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
        return "a name has no control characters";
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return "the only space a name may hold is the ordinary one";
    case U_FORMAT_CHAR:
        return "a name has no invisible or formatting characters";
    case U_PRIVATE_USE_CHAR:
        return "a name has no private-use characters";
    case U_UNASSIGNED:
        return "a name has only characters that Unicode has assigned";
    default:
        break;
    }
    // Catches what the categories above let through: the Hangul filler U+115F, for one, counts as
    // a letter but draws nothing.
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return "a name has no invisible or formatting characters";
    return nullptr;
}

// Something a reader sees: a letter, digit, punctuation mark or symbol, but
// not the Braille pattern with no dots, which is a symbol that draws nothing.
bool seen(UChar32 c)
{
    // Combining marks are left out, so a name made of marks alone doesn't count as visible.
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) && c != 0x2800;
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

} // namespace

std::optional<std::string> cleanname(std::string_view raw, std::string& error)
{
    UErrorCode status = U_ZERO_ERROR;
    std::u16string text = utf16(raw, status);
    if (U_FAILURE(status)) {
        error = "the name is not UTF-8";
        return std::nullopt;
    }
    const auto first = text.find_first_not_of(u' ');
    // "  Ada " has its first non-space at 2 and its last at 4, which keeps three characters. A
    // name of spaces alone becomes empty and is turned down below.
    text = first == std::u16string::npos ? u"" : text.substr(first, text.find_last_not_of(u' ') - first + 1);
    if (text.empty() || characters(text) > longestname) {
        error = "a name is 1 to 16 characters";
        return std::nullopt;
    }
    // The characters are checked before normalizing, since NFKC would turn a no-break space into
    // an ordinary one and hide it from unfit(). The loop runs on after something visible is found,
    // because a later character may still be unfit.
    bool visible = false;
    for (std::size_t i = 0; i < text.size();) {
        UChar32 c;
        U16_NEXT(text.data(), i, text.size(), c);
        if (const char* why = unfit(c)) {
            error = why;
            return std::nullopt;
        }
        visible = visible || seen(c);
    }
    if (!visible) {
        error = "a name shows at least one letter, digit, punctuation mark or symbol";
        return std::nullopt;
    }
    // Kept in its compatibility form: full-width and mathematical letters are
    // shown as the plain letters they stand for.
    status = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    check(status, "NFKC");
    const std::u16string kept = normalized(nfkc, text);
    // Counted again because NFKC can lengthen a name: U+FDFA alone passes the first count as one
    // character and comes out as eighteen.
    if (characters(kept) > longestname) {
        error = "a name is 1 to 16 characters";
        return std::nullopt;
    }
    const int32_t failed = uspoof_check2(spoofchecker(), kept.data(), int32_t(kept.size()), nullptr, &status);
    check(status, "checking a name");
    if (failed & USPOOF_RESTRICTION_LEVEL) {
        error = "a name is written in one script (digits and common punctuation go with any)";
        return std::nullopt;
    }
    if (failed & USPOOF_INVISIBLE) {
        error = "a name has no mark repeated on one letter";
        return std::nullopt;
    }
    return utf8(kept);
}

std::string skeleton(const std::string& name)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* folding = unorm2_getNFKCCasefoldInstance(&status);
    check(status, "NFKC case folding");
    // The status of the decoding is looked at only by the check after this line; normalized()
    // keeps its own.
    const std::u16string folded = normalized(folding, utf16(name, status));
    check(status, "a name's skeleton");
    std::u16string out(folded.size() * 4 + 16, u'\0');
    int32_t length =
        uspoof_getSkeleton(spoofchecker(), 0, folded.data(), int32_t(folded.size()), out.data(), int32_t(out.size()), &status);
    // On overflow `length` holds the size needed, so a second try is enough. The status must be
    // cleared first, or ICU would do nothing.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(std::size_t(length));
        length = uspoof_getSkeleton(spoofchecker(), 0, folded.data(), int32_t(folded.size()), out.data(),
                                    int32_t(out.size()), &status);
    }
    check(status, "a name's skeleton");
    out.resize(std::size_t(length));
    return utf8(out);
}

std::string newkey()
{
    std::array<std::uint8_t, 16> bits;
    // Fewer bytes than asked for count as failure too, so no key is made from a partly filled
    // array.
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
