#pragma once
// The listening socket of a loopback server: 127.0.0.1 only, non-inheritable.

#include <cstdint>

#include "unique_fd.h"

namespace sonavire::test {

// Binds 127.0.0.1:port (0: a free port the system chooses) and listens.
// Throws std::runtime_error naming the call that failed. Any thread.
UniqueFd ListenOnLoopback(uint16_t port);

// The port a bound socket listens on. Throws std::runtime_error when it cannot tell.
uint16_t BoundPort(int listener);

// A loopback port that was free a moment ago, with nothing listening on it: connections
// to it are refused (unless something binds it meanwhile). Any thread.
uint16_t ClosedLoopbackPort();

// Connects to 127.0.0.1:port; an invalid UniqueFd when nobody accepts. Any thread.
UniqueFd ConnectToLoopback(uint16_t port);

}  // namespace sonavire::test
