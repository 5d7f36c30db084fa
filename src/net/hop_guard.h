#pragma once
// Where a transfer may go, judged hop by hop as each request is about to be sent: for the
// transfer's own URL and for every redirect curl follows, once the connection is made (or
// an open one reused), so the address judged is the one actually connected to, whatever
// the host name resolved to.
//
//  - Once a hop was https, every later hop is https: a secure station never hands the
//    listener over to plain http.
//  - A hop whose URL came from a public address may only be at a public address too (see
//    web::ClassifyAddress): a playlist, an HLS presentation or a redirect served from the
//    internet cannot send the player into the listener's own machine or network. The
//    transfer's own URL came from wherever AddressReach says; a redirect came from the
//    address of the hop that sent it. A URL from a non-public address may lead anywhere.
//
// Through a proxy the address connected to is the proxy's: the rule then judges the
// proxy, and what the proxy reaches on the listener's behalf is the proxy's to decide.
//
// A refused hop ends the transfer before its request is sent (curl then reports
// CURLE_ABORTED_BY_CALLBACK) and refusal() says why: code 20 for the transfer's own URL
// (an address we do not open), 2 for a redirect (as a redirect to a scheme we do not open
// is reported), never worth a retry.
//
// Threads: the transfer's thread only (curl calls back on it).

#include <curl/curl.h>

#include <optional>
#include <string>
#include <vector>

#include "error/engine_error.h"
#include "net/transfer_limits.h"

namespace sonavire::engine {

// AddressReach: net/transfer_limits.h.

class HopGuard {
 public:
  // Watches the transfer of `easy` about to start (its pre-request callback); the guard
  // and reach must outlive the transfer. Forgets the previous transfer's hops. Throws as
  // SetOption (curl_setup.h).
  void Watch(CURL* easy, const AddressReach& reach);

  // Why the guard stopped the transfer; nullopt when it did not.
  const std::optional<Failure>& refusal() const { return refusal_; }
  // Whether the URLs named by the last hop's answer (a playlist's entries, an HLS
  // playlist's segments) may lead to addresses that are not public: that hop's own
  // address was not public. True before any hop was judged.
  bool names_may_reach_private() const { return next_may_reach_private_; }

 private:
  static int OnRequest(void* self, char* primary_ip, char* local_ip, int primary_port, int local_port);
  bool Judge(const std::string& url, const std::string& address, int port);
  bool CountsAsPublic(const std::string& address, int port) const;

  CURL* easy_ = nullptr;
  const AddressReach* reach_ = nullptr;
  int hops_ = 0;                        // judged and let through
  std::string last_url_;                // of the last hop let through
  bool last_may_reach_private_ = true;  // what that hop was judged with
  bool next_may_reach_private_ = true;  // what its answer's URLs may reach
  bool went_https_ = false;
  std::optional<Failure> refusal_;
};

}  // namespace sonavire::engine
