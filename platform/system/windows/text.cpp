/*
 * Converts between UTF-8 and UTF-16 by asking the system twice, first for the length, then to fill
 * a string of that size; error texts take the same way out.
 */
#include "platform/system/windows/text.h"

#include <windows.h>

namespace plat::windows {

std::wstring utf16(const std::string& utf8)
{
    // The length is given, so no terminator is counted; empty text gives size 0 and stays empty.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), size);
    return text;
}

std::string utf8(const std::wstring& utf16)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// Without the line break the system ends its messages with.
std::string describe(unsigned long code)
{
    wchar_t* said = nullptr;
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&said), 0, nullptr);
    std::wstring text = size ? std::wstring(said, size) : L"error " + std::to_wstring(code);
    // The system allocated this buffer; if it found no message, the pointer is still null, which
    // LocalFree accepts.
    LocalFree(said);
    // Full stops go too: "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
        text.pop_back();
    return utf8(text);
}

} // namespace plat::windows
