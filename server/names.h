// Players' names and keys, and the files' fingerprints.
//
// A name is 1 to 16 characters of UTF-8, trimmed of spaces at both ends and
// kept in Unicode's compatibility form (NFKC), written in one script (digits
// and common punctuation go with any), with no control, formatting,
// invisible, private-use or unassigned character, no space but the ordinary
// one, and something to see. Names that look alike are one name: the store
// keys players by the name's skeleton (Unicode's confusable skeleton of its
// case-folded form), so "Ada", "ADA" and "Ａｄａ" are one player, and so are
// the Latin "ape" and the Cyrillic "аре". The first game under a name gets the name's key, 128 random
// bits; only its hash is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hall {

// The name as it is kept, or nothing and why not in `error`.
std::optional<std::string> cleanname(std::string_view raw, std::string& error);
// What tells a kept name from others: names with the same skeleton look alike.
std::string skeleton(const std::string& name);

// A new key: 128 bits from the system's random source, as 32 hex digits.
std::string newkey();
// SHA-256 in hex, of a key or a file.
std::string sha256hex(std::span<const std::uint8_t> bytes);
std::string sha256hex(std::string_view text);

} // namespace hall
