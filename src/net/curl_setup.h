#pragma once
// The rules every transfer of ours follows, whatever it fetches: only http and https
// (redirects too, at most 10), no way back from https to http and no way from a public
// address into a private one (hop_guard.h), our User-Agent, TLS verified, no signals, the
// connect timeout; and the wake-up that lets another thread interrupt a transfer's poll.
// Threads: the functions run on the transfer's thread; Waker's members on any thread.

#include <chrono>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "error/engine_error.h"
#include "error/failure_detail.h"
#include "net/hop_guard.h"
#include "net/transfer_limits.h"

namespace sonavire::engine {

inline constexpr long kMaxRedirects = 10;

// HttpTimeouts: net/transfer_limits.h.

// Throws EngineError(20) unless url is a well-formed http or https URL.
void CheckUrl(const std::string& url);

// curl_easy_setopt that throws EngineError: Memory, or Unknown naming the refusal.
template <typename T>
void SetOption(CURL* easy, CURLoption option, T value) {
  const CURLcode result = curl_easy_setopt(easy, option, value);
  if (result == CURLE_OUT_OF_MEMORY) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  if (result != CURLE_OK)
    throw EngineError(ErrorCode::Unknown, std::string("The network library refused a setting (") +
                                              curl_easy_strerror(result) + ").");
}

// Sets the URL (url and limits must outlive the transfer) and the rules above; error_text
// is the handle's CURL_ERROR_SIZE error buffer; guard (which must outlive the transfer
// too) watches its hops with limits.reach. Throws as SetOption.
void ApplyTransferRules(CURL* easy, const std::string& url, const HttpTimeouts& limits, char* error_text,
                        HopGuard& guard);

// Wakes a transfer thread's curl_multi_poll from other threads. Held by shared pointer
// where a callback may outlive the transfer, so a wake-up already under way never
// touches a freed handle.
class Waker {
 public:
  // From now on Wake reaches multi's poll.
  void Arm(CURLM* multi) {
    std::lock_guard lock(mutex_);
    multi_ = multi;
  }
  void Wake() {
    std::lock_guard lock(mutex_);
    if (multi_) curl_multi_wakeup(multi_);
  }
  void Disarm() {
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
  }

 private:
  std::mutex mutex_;
  CURLM* multi_ = nullptr;
};

}  // namespace sonavire::engine
