// Before a release reaches players: every game played so far is played again
// by this build, through the same worker processes as the queue's, and each
// whose verdict would change is reported.
#pragma once

#include "server/store.h"
#include "server/verifier.h"

namespace hall {

// Prints a line on stdout for each game whose verdict this build would
// change, and a last line of how many were played; gives that number.
// `threads` games are played at once.
std::int64_t reverify(StorePool& pool, const VerifierLimits& limits, int threads);

} // namespace hall
