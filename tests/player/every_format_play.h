// Each HLS segment format at once, one player each on the same engine: none of them runs
// dry once it has started, and their titles keep changing. Shared by the HLS tests (a
// short play) and bench/hls_soak (the long one).
#pragma once

#include <chrono>

#include "player_fixture.h"

namespace sonavire::test {

// Plays every format for `playing` and checks it with GoogleTest's EXPECTs. With
// `discontinuity_every`, timestamps start again (and MPEG-TS and fMP4 muxers anew) that
// often, as when a station's encoder restarts. Thread: the fixture's owner thread.
void PlayEveryFormat(PlayerFixture& fixture, std::chrono::seconds playing, int discontinuity_every);

}  // namespace sonavire::test
