#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

bool readall(int fd, unsigned char* out, size_t size)
{
    while (size > 0) {
        const ssize_t n = read(fd, out, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= size_t(n);
    }
    return true;
}

bool writeall(int fd, const unsigned char* in, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, in, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        in += n;
        size -= size_t(n);
    }
    return true;
}

// A save of `name` by process `pid` writes "<name>.<pid>.tmp" first.
std::string savingname(const std::string& name, pid_t pid)
{
    return name + "." + std::to_string(pid) + ".tmp";
}

// The process whose save `entry` would be, if it is named exactly as
// savingname() names a save of `name`; 0 for any other name.
pid_t saver(std::string_view entry, std::string_view name)
{
    constexpr std::string_view tail = ".tmp";
    if (!entry.starts_with(name) || !entry.ends_with(tail))
        return 0;
    entry.remove_prefix(name.size());
    entry.remove_suffix(tail.size());
    if (entry.size() < 2 || entry[0] != '.' || entry[1] < '1' || entry[1] > '9')
        return 0;
    pid_t pid = 0;
    const char* end = entry.data() + entry.size();
    const auto [stop, err] = std::from_chars(entry.data() + 1, end, pid);
    return err == std::errc() && stop == end ? pid : 0;
}

bool running(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Writes and flushes a whole new file; 0, or the errno of the step that failed.
int writesynced(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int err = 0;
    if (!writeall(fd, bytes.data(), bytes.size()) || fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

} // namespace

bool fileexists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::optional<std::int32_t> readint(const std::string& path)
{
    // Non-blocking, so that a fifo under that name cannot hang the start-up;
    // it is then turned away as no regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    unsigned char b[4];
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readall(fd, b, sizeof b);
    close(fd);
    if (!ok)
        return std::nullopt;
    return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                        std::uint32_t(b[3]) << 24);
}

std::optional<std::vector<std::uint8_t>> readfile(const std::string& path, std::size_t limit, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st;
    std::vector<std::uint8_t> bytes;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        error = "not a regular file";
    else if (std::uint64_t(st.st_size) > limit)
        error = "too large to be a replay";
    else {
        // One byte more than the size, to see a file that grew meanwhile.
        bytes.resize(size_t(st.st_size) + 1);
        ssize_t n = 0;
        size_t got = 0;
        while (got < bytes.size() && ((n = read(fd, bytes.data() + got, bytes.size() - got)) > 0 || (n < 0 && errno == EINTR)))
            got += size_t(std::max<ssize_t>(n, 0));
        if (n < 0)
            error = std::strerror(errno);
        else if (got > limit)
            error = "too large to be a replay";
        bytes.resize(got);
    }
    close(fd);
    if (!error.empty())
        return std::nullopt;
    return bytes;
}

// The new value goes to a file of its own beside the old one and replaces it
// in one rename, so a crash or a full disk never leaves a half-written score.
bool writeint(const std::string& path, std::int32_t value)
{
    const auto u = std::uint32_t(value);
    const std::uint8_t bytes[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
    return writefile(path, bytes);
}

bool writefile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::string temp = savingname(path, getpid());
    int err = writesynced(temp, bytes);
    if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err == 0)
        return true;
    unlink(temp.c_str());
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(err));
    return false;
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
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    DIR* folder = opendir(file.has_parent_path() ? file.parent_path().c_str() : ".");
    if (!folder)
        return;
    while (const dirent* entry = readdir(folder)) {
        const pid_t pid = saver(entry->d_name, name);
        struct stat st;
        if (pid != 0 && !running(pid) && fstatat(dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == geteuid())
            unlinkat(dirfd(folder), entry->d_name, 0);
    }
    closedir(folder);
}

} // namespace plat
