#include "platform/backends/sdl/present.h"

namespace plat {

// Windows cannot fork, and needs no child: its renderers (Direct3D first) use
// the graphics driver the system has loaded anyway. SDL is started and
// stopped again here; it reports "software" where it has nothing better.
std::string askrenderer()
{
    return describerenderer();
}

} // namespace plat
