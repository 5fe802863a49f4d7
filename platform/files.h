// The little the game stores: one little-endian signed 32-bit integer a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

bool fileexists(const std::string& path); // anything under that name
// The first 4 bytes of a regular file, least significant first; nothing when
// the file cannot be opened, is no regular file or holds fewer than 4 bytes.
std::optional<std::int32_t> readint(const std::string& path);
// Replaces the file atomically: a temporary file in the same folder, flushed
// to disk, then renamed over it. On failure the old file is untouched, one
// line goes to stderr, and the result is false.
bool writeint(const std::string& path, std::int32_t value);
// Removes the temporary files that writes of `path` left behind when their
// program died before the rename: regular files of this user named
// "<path>.<pid>.tmp" whose process is gone.
void removeleftsaves(const std::string& path);

} // namespace plat
