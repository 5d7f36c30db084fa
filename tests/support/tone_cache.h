#pragma once
// Process-wide cache of tone encodings, so many stations in one program encode once.

#include <cstdint>
#include <vector>

#include "tone_encoder.h"

namespace sonavire::test {

// The first `seconds` of the live stream a ToneEncoder produces (not flushed), exactly the
// bytes a connection sends before metadata is interleaved. The reference stays valid for
// the life of the process. Any thread; encodes under a process-wide lock on first use.
// Throws what ToneEncoder throws.
const std::vector<uint8_t>& CachedStreamPrefix(const ToneParameters& parameters, double seconds);

// `seconds` of tone, flushed and complete (what EncodeTone returns). Same contract.
const std::vector<uint8_t>& CachedToneEncoding(const ToneParameters& parameters, double seconds);

}  // namespace sonavire::test
