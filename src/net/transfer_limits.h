#pragma once
// What a transfer is given to go by: where its URL may lead (hop_guard.h judges it) and
// how long each step may take (curl_setup.h applies them). Plain values without curl, so
// the player's surface can take them from its owner.

#include <chrono>
#include <string>
#include <vector>

namespace sonavire::engine {

// Which addresses a transfer's own URL may lead to.
struct AddressReach {
  // The URL was typed by the listener, read from a file of ours, or found at an address
  // that is not public: it may lead to any address. false: a public server named it.
  bool may_reach_private = true;
  // Tests only: endpoints counted as public, "127.0.0.1:8000" or "[::1]:8000" (loopback
  // servers standing in for servers on the internet, while others on the same address
  // stay what they are).
  std::vector<std::string> counted_public = {};
};

// Limits of one transfer; tests shorten them.
struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};  // DNS and TCP/TLS connect, per hop
  std::chrono::milliseconds idle{10'000};     // no byte while not held back by a full ring
  std::chrono::milliseconds headers{20'000};  // from Start until the final headers are in
  // Tests: when set, this certificate (PEM) is the only one trusted, instead of the
  // system's authorities. Verification itself is never turned off.
  std::string trusted_certificate_pem = {};
  // The addresses the transfer's URL may lead to.
  AddressReach reach = {};
};

}  // namespace sonavire::engine
