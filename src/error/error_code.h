#pragma once
// The engine's error codes: what a failure is reported as, to the window and through the
// calls of the C interface. The numbers are positions in the table of error texts
// (presenter/error_texts.h), so they never change.

#include <cstdint>

namespace sonavire::engine {

enum class ErrorCode : uint32_t {
  Ok = 0,
  Memory = 1,
  HttpStatus = 2,  // "can't open the file": a status outside 2xx, too many redirects
  NoDevice = 3,    // no sound driver or device
  Handle = 5,      // not a stream the engine knows
  Format = 6,      // no decodable audio
  NotInit = 8,     // the output is not open
  AlreadyInit = 14,
  IllegalParam = 20,  // also a URL that is not http/https or is malformed
  Device = 23,        // a device other than the default
  Network = 31,       // DNS, refused, TLS, timeouts, no audio in time
  NotAvailable = 35,  // no such data (yet)
  Unknown = 37,
};

// The number the C interface reports.
constexpr uint32_t Code(ErrorCode code) noexcept { return static_cast<uint32_t>(code); }

}  // namespace sonavire::engine
