// Players' names and keys, and the files' fingerprints.
//
// A name is 1 to 16 characters of UTF-8, printable, trimmed of spaces at both
// ends, with no control or invisible character (nothing that would let two
// names look alike on the board). Names that differ only in case are one
// name: the store keys players by the folded form. The first game under a
// name gets the name's key, 128 random bits; only its hash is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hall {

// The name as it is kept, or nothing and why not in `error`.
std::optional<std::string> cleanname(std::string_view raw, std::string& error);
// The name in lower case, for telling names apart.
std::string foldname(const std::string& name);

// A new key: 128 bits from the system's random source, as 32 hex digits.
std::string newkey();
// SHA-256 in hex, of a key or a file.
std::string sha256hex(std::span<const std::uint8_t> bytes);
std::string sha256hex(std::string_view text);

} // namespace hall
