#pragma once
// The soak's flaky phase: a Player on an Engine of its own plays a station that drops
// its connection every minute or so, for options.flaky_seconds. The calling thread is
// the player's owner: it runs the owner's queue and polls a snapshot every 500 ms, as
// the window does.
//
// Limits: every drop is rejoined (each Reconnecting attempt 1 is followed by Playing),
// no Failed or Ended event, the state is Playing at the end; the total silence (wall
// time of the phase, less the first start-up and the seconds heard) stays under
// options.silence_per_drop_seconds for each drop, plus one second (also at the rate the
// device was seen to take audio before the first drop, as the dummy driver runs fast); resident memory
// after options.flaky_warm_up_seconds grows less than options.growth_limit_percent;
// once the player and engine are gone, descriptors and threads are back to what they
// were before the phase. Each broken limit goes to `verdict`.
//
// Prints a line per event of note, the sample lines, a table of the drops and the
// totals. Stops early when `stop` becomes non-zero.

#include <csignal>

#include "soak_options.h"
#include "soak_report.h"

namespace sonavire::soak {

enum class FlakyOutcome { Finished, Interrupted, NoDevice };

FlakyOutcome FlakyPhase(const SoakOptions& options, const volatile std::sig_atomic_t& stop, Verdict& verdict);

}  // namespace sonavire::soak
