#include "platform/system/console.h"

namespace plat {

std::vector<std::string> programarguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void printtostarter() {}

} // namespace plat
