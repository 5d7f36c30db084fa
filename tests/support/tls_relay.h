#pragma once
// One connection of the TLS test server: the server side of the handshake, then the
// decrypted bytes both ways between the client and a plain backend.

#include <atomic>
#include <cstdint>

#include <openssl/ssl.h>

#include "stop_signal.h"
#include "unique_fd.h"

namespace sonavire::test {

// Runs the handshake on `client` with `context`; once it completes, counts it in
// `handshakes`, connects to 127.0.0.1:backend_port and relays until either side closes,
// stop is requested or the handshake has not completed within 10 s. A backend close is
// passed on as a TLS close_notify. Both sockets are closed when it returns.
// Connection thread; never throws.
void RelayTls(UniqueFd client, SSL_CTX* context, uint16_t backend_port, const StopSignal& stop,
              std::atomic<int>& handshakes) noexcept;

}  // namespace sonavire::test
