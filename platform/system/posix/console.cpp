/*
 * Passes argv and stderr through unchanged; printing to the starter needs no preparation here.
 */
#include "platform/system/console.h"

#include <cstdio>

namespace plat {

std::vector<std::string> programarguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void printtostarter() {}

void alert(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace plat
