#include "platform/files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/system/console.h"
#include "platform/system/files.h"

namespace plat {

namespace {

namespace fs = std::filesystem;

// UTF-8 both ways, whatever the system's own narrow encoding.
fs::path pathof(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8of(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A save of `name` by process `pid` writes "<name>.<pid>.tmp" first.
std::string savingname(const std::string& name, std::uint32_t pid)
{
    return name + "." + std::to_string(pid) + ".tmp";
}

// The process whose save `entry` would be, if it is named exactly as
// savingname() names a save of `name`; 0 for any other name.
std::uint32_t saver(std::string_view entry, std::string_view name)
{
    constexpr std::string_view tail = ".tmp";
    if (!entry.starts_with(name) || !entry.ends_with(tail))
        return 0;
    entry.remove_prefix(name.size());
    entry.remove_suffix(tail.size());
    if (entry.size() < 2 || entry[0] != '.' || entry[1] < '1' || entry[1] > '9')
        return 0;
    std::uint32_t pid = 0;
    const char* end = entry.data() + entry.size();
    const auto [stop, err] = std::from_chars(entry.data() + 1, end, pid);
    return err == std::errc() && stop == end ? pid : 0;
}

std::array<std::uint8_t, 4> intbytes(std::int32_t value)
{
    const auto u = std::uint32_t(value);
    return {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
}

// The new bytes go to a file of their own beside the old one and replace it
// in one rename, so a crash or a full disk never leaves a half-written file.
// `superseded` is asked last, just before the rename: the file another
// program may have written meanwhile is read as late as can be. False, with
// an alert, when the file could not be replaced.
bool save(const std::string& path, std::span<const std::uint8_t> bytes, const std::function<bool()>& superseded)
{
    const std::string temp = savingname(path, files::processid());
    std::string error = files::writesynced(temp, bytes);
    if (error.empty() && !superseded()) {
        error = files::replace(temp, path);
        if (error.empty())
            return true;
    }
    std::error_code ignored;
    fs::remove(pathof(temp), ignored);
    if (error.empty())
        return true;
    alert("cannot write " + path + ": " + error);
    return false;
}

} // namespace

std::optional<std::int32_t> readint(const std::string& path)
{
    std::string error;
    std::FILE* file = openregular(path, error);
    if (!file)
        return std::nullopt;
    unsigned char b[4];
    const bool ok = std::fread(b, 1, sizeof b, file) == sizeof b;
    std::fclose(file);
    if (!ok)
        return std::nullopt;
    return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                        std::uint32_t(b[3]) << 24);
}

// Read to its end rather than to the size it had when opened, so that a file
// that grew meanwhile is seen as it is; one byte past the limit is enough to
// turn it away.
std::optional<std::vector<std::uint8_t>> readfile(const std::string& path, std::size_t limit, std::string& error)
{
    std::FILE* file = openregular(path, error);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t piece = 64 * 1024;
    std::size_t got = 0;
    do {
        bytes.resize(got + std::min(piece, limit + 1 - got));
        got += std::fread(bytes.data() + got, 1, bytes.size() - got, file);
    } while (got == bytes.size() && got <= limit);
    if (std::ferror(file))
        error = "cannot read it";
    else if (got > limit)
        error = "too large to be a replay";
    std::fclose(file);
    if (!error.empty())
        return std::nullopt;
    bytes.resize(got);
    return bytes;
}

bool writeint(const std::string& path, std::int32_t value)
{
    return writefile(path, intbytes(value));
}

std::int32_t raiseint(const std::string& path, std::int32_t value)
{
    std::int32_t kept = value;
    save(path, intbytes(value), [&] {
        const std::optional<std::int32_t> held = readint(path);
        if (!held || *held <= value)
            return false;
        kept = *held;
        return true;
    });
    return kept;
}

bool writefile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return save(path, bytes, [] { return false; });
}

void BackgroundWriter::write(Batch files)
{
    wait();
    auto writeall = [files = std::move(files)] {
        for (const auto& [path, bytes] : files)
            writefile(path, bytes);
    };
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A browser build without threads keeps its files in memory: writing
    // them is a copy, done at once.
    writeall();
#else
    worker = std::thread(std::move(writeall));
#endif
}

void BackgroundWriter::wait()
{
    if (worker.joinable())
        worker.join();
}

// A folder entry that only looks like ours (another name, a folder, a link,
// another user's file) is not touched, nor is the file of a save under way in
// a game still running.
void removeleftsaves(const std::string& path)
{
    const fs::path file = pathof(path);
    const std::string name = utf8of(file.filename());
    std::error_code error;
    for (fs::directory_iterator entry(file.has_parent_path() ? file.parent_path() : ".", error), end;
         !error && entry != end; entry.increment(error)) {
        const std::uint32_t pid = saver(utf8of(entry->path().filename()), name);
        std::error_code ignored;
        if (pid != 0 && !files::running(pid) && entry->is_regular_file(ignored) && !entry->is_symlink(ignored) &&
            files::ownfile(entry->path()))
            fs::remove(entry->path(), ignored);
    }
}

} // namespace plat
