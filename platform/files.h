// The game's files: where they are (Folders), reading them whole or as one
// little-endian signed 32-bit integer (the high score), replacing them
// atomically (the high score only by a higher one), in the caller's thread or
// in the background (BackgroundWriter), and clearing away what a save that
// died left behind. What each system does
// differently is behind platform/system/files.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace plat {

// Where the game's files are, each folder named with its trailing separator:
// the sounds, which it only reads, and the player's own files (the high score
// and the replays). Both are data/ under the working directory (the Linux
// launcher starts the game from the player's own folder, the browser keeps
// its files in memory), except where the program is installed for Windows:
// data\ beside the program and %LOCALAPPDATA%\Quillorb\. Paths are UTF-8.
struct Folders {
    std::string sounds = "data/";
    std::string player = "data/";
};
// The folders of the installed program on this system, the player's made if
// missing.
Folders installedfolders();

bool fileexists(const std::string& path); // anything under that name
// The file opened for reading in binary mode if it is a regular file; else
// nothing and the reason in `error`. It never waits: a fifo put under the name
// cannot hang the game waiting for a writer.
std::FILE* openregular(const std::string& path, std::string& error);
// The first 4 bytes of a regular file, least significant first; nothing when
// the file cannot be opened, is no regular file or holds fewer than 4 bytes.
std::optional<std::int32_t> readint(const std::string& path);
// A whole regular file of at most `limit` bytes; nothing, and the reason in
// `error`, when it cannot be read, is no regular file or is larger.
std::optional<std::vector<std::uint8_t>> readfile(const std::string& path, std::size_t limit, std::string& error);
// Replaces the file atomically: a temporary file in the same folder, flushed
// to disk, then renamed over it (on Windows retried for a moment while
// another program, a virus scanner say, holds the old one open). On failure the old file is untouched, one
// line goes to stderr (an alert, platform/system/console.h), and the result is false.
bool writeint(const std::string& path, std::int32_t value);
// Writes `value` as writeint does unless the file holds more when the new
// file is ready to replace it, so that of two programs saving at once the
// higher value stays. The larger of the two, or `value` when the file could
// not be read or replaced.
std::int32_t raiseint(const std::string& path, std::int32_t value);
// Replaces the file atomically with `bytes`, as writeint does.
bool writefile(const std::string& path, std::span<const std::uint8_t> bytes);
// Removes the temporary files that writes of `path` left behind when their
// program died before the rename: regular files of this user named
// "<path>.<pid>.tmp" whose process is gone.
void removeleftsaves(const std::string& path);

// Writes files on a thread of its own, so that the caller never waits for
// the disk. Each file is replaced atomically, in the order given. A new batch
// first waits for the one before it (long done when batches come minutes
// apart); the destructor waits for the last.
class BackgroundWriter {
public:
    using Batch = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
    BackgroundWriter() = default;
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    ~BackgroundWriter() { wait(); }

    void write(Batch files);
    void wait();

private:
    std::thread worker;
};

} // namespace plat
