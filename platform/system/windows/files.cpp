// The file functions on Windows, through its own API with UTF-16 paths, so
// that a user folder with any letters in its name works.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/system/files.h"
#include "platform/system/windows/text.h"

namespace plat {

namespace {

using windows::describe;
using windows::utf16;
using windows::utf8;

// The folder the program itself is in, with its trailing separator.
std::string programfolder()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD size = 0;
    while ((size = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(size);
    return utf8(path.substr(0, path.find_last_of(L"\\/") + 1));
}

// %LOCALAPPDATA%\Quillorb\, made if missing: the player's files stay on this
// machine and never beside the program, which may be in a read-only folder.
std::string playerfolder()
{
    wchar_t* local = nullptr;
    std::wstring folder;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local) == S_OK)
        folder = std::wstring(local) + L"\\Quillorb";
    CoTaskMemFree(local);
    if (folder.empty())
        return Folders{}.player;
    CreateDirectoryW(folder.c_str(), nullptr);
    return utf8(folder) + "\\";
}

// A share mode that lets another program replace or remove the file while it
// is open here, as on Linux.
constexpr DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

Folders installedfolders()
{
    return {.sounds = programfolder() + "data\\", .player = playerfolder()};
}

bool fileexists(const std::string& path)
{
    return GetFileAttributesW(utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder cannot be opened this way at all, and a pipe or a device is told
// apart by its type.
std::FILE* openregular(const std::string& path, std::string& error)
{
    const HANDLE handle = CreateFileW(utf16(path).c_str(), GENERIC_READ, shareall, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_ACCESS_DENIED && GetFileAttributesW(utf16(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY
                    ? "not a regular file"
                    : describe(code);
        return nullptr;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        error = "not a regular file";
        return nullptr;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    std::FILE* file = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(handle);
        error = "cannot open it";
    }
    return file;
}

namespace files {

std::uint32_t processid()
{
    return GetCurrentProcessId();
}

// A process that exists but may not be looked at (another user's) is running.
bool running(std::uint32_t pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

std::string writesynced(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const HANDLE file = CreateFileW(utf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return describe(GetLastError());
    DWORD code = 0;
    for (std::size_t done = 0; done < bytes.size() && code == 0;) {
        DWORD written = 0;
        const auto piece = DWORD(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        if (WriteFile(file, bytes.data() + done, piece, &written, nullptr))
            done += written;
        else
            code = GetLastError();
    }
    if (code == 0 && !FlushFileBuffers(file))
        code = GetLastError();
    CloseHandle(file);
    return code == 0 ? std::string() : describe(code);
}

// A virus scanner or an indexer may hold the old file open for a moment; the
// replace is tried again for about half a second before it fails.
std::string replace(const std::string& from, const std::string& to)
{
    const std::wstring source = utf16(from), target = utf16(to);
    DWORD code = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        code = GetLastError();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION)
            break;
        Sleep(50);
    }
    return describe(code);
}

// The player's folder is under the user's own profile.
bool ownfile(const std::filesystem::path&)
{
    return true;
}

} // namespace files

} // namespace plat
