#pragma once
// Blocking-looking socket reads and writes that a StopSignal can interrupt.
// Every wait is a poll of at most kPollSlice, so a stop request is seen promptly.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "stop_signal.h"

namespace sonavire::test {

inline constexpr std::chrono::milliseconds kPollSlice{50};

// Sends all of `bytes`. False when the peer went away or stop was requested.
// Never raises SIGPIPE. The calling thread must be the socket's only writer.
bool SendAll(int socket, std::string_view bytes, const StopSignal& stop);

enum class ReadOutcome { Data, Closed, Stopped, TimedOut };

// Waits for bytes, then appends what is there (at most `limit`) to `into`.
// Closed covers an orderly close and any socket error. Without a deadline it waits as long
// as the peer stays silent.
ReadOutcome ReadSome(int socket, std::string& into, const StopSignal& stop, size_t limit = 65536,
                     std::optional<std::chrono::steady_clock::time_point> deadline = {});

}  // namespace sonavire::test
