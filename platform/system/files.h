// What the file functions ask of the operating system, one file for each:
// posix/files.cpp (Linux, and the browser's memory file system) and
// windows/files.cpp. Paths are UTF-8; reasons are short texts for stderr.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace plat::files {

// This process, and whether the process `pid` is still running.
std::uint32_t processid();
bool running(std::uint32_t pid);
// Writes a whole new file and flushes it to disk; empty, or the reason.
std::string writesynced(const std::string& path, std::span<const std::uint8_t> bytes);
// Puts file `from` in the place of `to` in one step; empty, or the reason.
std::string replace(const std::string& from, const std::string& to);
// Whether the regular file belongs to the user this program runs as.
bool ownfile(const std::filesystem::path& file);

} // namespace plat::files
