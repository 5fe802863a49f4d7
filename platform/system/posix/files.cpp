// The file functions' system calls on Linux, and in the browser build on its
// memory file system.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/system/files.h"

namespace plat {

namespace {

bool writeall(int fd, const std::uint8_t* in, size_t size)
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

} // namespace

// The player's files and the sounds are where the launcher starts the game.
Folders installedfolders()
{
    return {};
}

bool fileexists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::FILE* openregular(const std::string& path, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    std::FILE* file = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        close(fd);
        error = "not a regular file";
    }
    return file;
}

namespace files {

std::uint32_t processid()
{
    return std::uint32_t(getpid());
}

// A number no process can have is taken for a running one, so that its file
// is left alone.
bool running(std::uint32_t pid)
{
    return pid > std::uint32_t(INT_MAX) || kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

std::string writesynced(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::strerror(errno);
    int err = 0;
    if (!writeall(fd, bytes.data(), bytes.size()) || fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && err == 0)
        err = errno;
    return err == 0 ? std::string() : std::strerror(err);
}

std::string replace(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? std::string() : std::strerror(errno);
}

bool ownfile(const std::filesystem::path& file)
{
    struct stat st;
    return lstat(file.c_str(), &st) == 0 && st.st_uid == geteuid();
}

} // namespace files

} // namespace plat
