#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/system/console.h"
#include "platform/system/windows/text.h"

namespace plat {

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

} // namespace

void printtostarter()
{
    const bool out = given(STD_OUTPUT_HANDLE), err = given(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}

} // namespace plat
