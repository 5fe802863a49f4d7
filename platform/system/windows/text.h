// Windows takes paths and gives texts in UTF-16; the program keeps UTF-8.
#pragma once

#include <string>

namespace plat::windows {

std::wstring utf16(const std::string& utf8);
std::string utf8(const std::wstring& utf16);
// What the system says of an error code (GetLastError's), in a short line.
std::string describe(unsigned long code);

} // namespace plat::windows
