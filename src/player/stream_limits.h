#pragma once
// The buffers and timeouts of a stream (stream.h), which a player's owner may give it
// (tests shorten them). Plain values without curl, FFmpeg or SDL.

#include <chrono>
#include <cstddef>

#include "net/transfer_limits.h"

namespace sonavire::engine {

struct StreamLimits {
  size_t ring_bytes = 256 * 1024;                 // compressed audio between network and decoder
  std::chrono::milliseconds queue{2000};          // decoded audio between decoder and device
  std::chrono::milliseconds first_audio{10'000};  // from the headers to the recognised format
  std::chrono::milliseconds stall{5000};          // no byte for this long, once playing: lost
                                                  // (0: HttpTimeouts::idle applies throughout)
  // Once playing, how long the transfer may wait between reads (Source::set_read_pause),
  // while the decoded audio queued lasts at least twice as long: never while the start
  // or a rebuffering fills the queue, so neither waits for it.
  std::chrono::milliseconds read_pause{200};
  HttpTimeouts http;
};

}  // namespace sonavire::engine
