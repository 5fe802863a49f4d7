#include "platform/pacing.h"

namespace plat {

// Each deadline follows the previous one, not the moment the frame was shown,
// so an early or late frame does not shift the ones after it and the average
// stays exactly 60 a second. A long stall (a dragged window, a debugger)
// would otherwise be followed by a burst of frames racing to catch up.
void Pacer::advance(double now)
{
    if (now - deadline > maxlate * period)
        deadline = now;
    deadline += period;
}

} // namespace plat
