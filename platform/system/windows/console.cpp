#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/files.h"
#include "platform/system/console.h"
#include "platform/system/windows/text.h"

namespace plat {

using windows::utf16;

// The C library's argv is in the system's code page, which cannot spell
// every file name; the command line itself is UTF-16.
std::vector<std::string> programarguments(int, char**)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(windows::utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

namespace {

bool given(DWORD stream)
{
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Whether the program's lines reach a person: not those of a program
// started from the desktop, which has no console and no stderr.
bool seen()
{
    return given(STD_ERROR_HANDLE) || GetConsoleWindow() != nullptr;
}

// Appends the line to quillorb.log in the player's folder; the log before is
// kept as quillorb.old.log once it has grown past 64 KiB.
void appendtolog(const std::string& line)
{
    const std::wstring folder = utf16(installedfolders().player), path = folder + L"quillorb.log";
    WIN32_FILE_ATTRIBUTE_DATA file;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file) &&
        (file.nFileSizeHigh != 0 || file.nFileSizeLow > 64 * 1024))
        MoveFileExW(path.c_str(), (folder + L"quillorb.old.log").c_str(), MOVEFILE_REPLACE_EXISTING);
    std::FILE* out = _wfopen(path.c_str(), L"a");
    if (!out)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::fprintf(out, "%04d-%02d-%02d %02d:%02d:%02d %s\n", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                 now.wSecond, line.c_str());
    std::fclose(out);
}

} // namespace

void printtostarter()
{
    const bool out = given(STD_OUTPUT_HANDLE), err = given(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The lines are UTF-8, file names with any letters among them.
    SetConsoleOutputCP(CP_UTF8);
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}

// A save may fail on the thread that writes the replays while the game goes
// on; its box waits there, never in the game's frame.
void alert(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    static std::mutex guard;
    static std::set<std::string> shown;
    {
        const std::lock_guard lock(guard);
        appendtolog(line);
        if (seen() || !shown.insert(line).second)
            return;
    }
    MessageBoxW(nullptr, utf16(line).c_str(), L"Quillorb", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace plat
