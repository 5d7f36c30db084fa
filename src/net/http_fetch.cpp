/*
 * Runs one GET at a time to its end on the calling thread. Get clears what the previous fetch left
 * in State, sets up the curl handle afresh, then drives the multi handle until the transfer ends,
 * the deadline passes or Cancel is seen. The header and body callbacks run inside
 * curl_multi_perform, so they fill State on that same thread without a lock. Another thread
 * reaches a fetch only through the cancelled flag and the waker. The outcome becomes either a
 * FetchReply or an EngineError.
 */
#include "net/http_fetch.h"

#include <algorithm>
#include <new>

#include "base/cpu_meter.h"
#include "error/failure_detail.h"
#include "lib/curl/curl_failure.h"
#include "lib/curl/curl_handles.h"
#include "net/curl_setup.h"
#include "net/http_headers.h"

namespace sonavire::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Uses a larger unit only when the size is an exact multiple of it: 1048576 gives "1 MiB", but
// 1536 stays "1536 bytes".
std::string SizeWords(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

struct HttpFetch::State {
  explicit State(HttpTimeouts limits_in) : limits(std::move(limits_in)) {}

  HttpTimeouts limits;  // reach.may_reach_private set by each Get
  const std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  // Never cleared, so once set every later Get throws as well.
  std::atomic<bool> cancelled{false};
  CurlEasy easy;
  CurlMulti multi;
  char error_text[CURL_ERROR_SIZE] = {};

  // The fetch under way; this thread only.
  std::string url;
  HopGuard guard;
  size_t limit = 0;
  // Tells a stop at the size limit from other write failures, which curl reports with the same
  // result code.
  bool too_large = false;
  ResponseHeaders headers{{"content-type", "location", "retry-after"}};
  FetchReply reply;

  // Returning a count other than the one handed in makes curl end the transfer. Allocation
  // failures are turned into that, since no exception may unwind through curl's C code.
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* self) {
    auto* state = static_cast<State*>(self);
    try {
      const std::string_view line(data, size * count);
      // Each response of a redirect chain starts with its status line: keep the last one's.
      if (line.starts_with("HTTP/"))
        state->headers = ResponseHeaders({"content-type", "location", "retry-after"});
      state->headers.AddLine(line);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return size * count;
  }
  static size_t WriteCallback(char* data, size_t size, size_t count, void* self) {
    auto* state = static_cast<State*>(self);
    const size_t n = size * count;
    // Checked before appending, so the body never exceeds the limit. With a limit of 100 and 90
    // bytes held, a chunk of 10 still fits, while one of 11 is refused whole.
    if (state->reply.body.size() + n > state->limit) {
      state->too_large = true;
      return 0;
    }
    try {
      state->reply.body.insert(state->reply.body.end(), data, data + n);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return n;
  }
};

HttpFetch::HttpFetch(HttpTimeouts limits) : state_(std::make_unique<State>(std::move(limits))) {
  EnsureCurlGlobalInit();
  state_->waker->Arm(state_->multi.get());
}

// Runs before state_ is destroyed, while the multi handle the waker was armed with still exists.
HttpFetch::~HttpFetch() { state_->waker->Disarm(); }

void HttpFetch::Cancel() noexcept {
  // The flag goes first: a loop woken before it was set would find nothing to stop for and go back
  // to waiting.
  state_->cancelled = true;
  state_->waker->Wake();
}

FetchReply HttpFetch::Get(const std::string& url, size_t limit, std::chrono::milliseconds total,
                          std::string_view what, const std::string& range, bool may_reach_private) {
  State& s = *state_;
  CheckUrl(url);
  s.url = url;
  // Must be set before ApplyTransferRules below, which is handed these limits.
  s.limits.reach.may_reach_private = may_reach_private;
  s.limit = limit;
  s.too_large = false;
  s.headers = ResponseHeaders({"content-type", "location", "retry-after"});
  s.reply = FetchReply{};
  s.error_text[0] = '\0';

  CURL* e = s.easy.get();
  curl_easy_reset(e);  // keeps the connections and the DNS cache
  // The reset dropped every option, callbacks and range included, so all of them are set again for
  // each fetch.
  ApplyTransferRules(e, s.url, s.limits, s.error_text, s.guard);
  SetOption(e, CURLOPT_HEADERFUNCTION, &State::HeaderCallback);
  SetOption(e, CURLOPT_HEADERDATA, static_cast<void*>(&s));
  SetOption(e, CURLOPT_WRITEFUNCTION, &State::WriteCallback);
  SetOption(e, CURLOPT_WRITEDATA, static_cast<void*>(&s));
  if (!range.empty()) SetOption(e, CURLOPT_RANGE, range.c_str());

  CurlMultiAttachment attachment(s.multi, s.easy);
  // One deadline for the whole fetch, redirects included; a new hop does not extend it.
  const Clock::time_point deadline = Clock::now() + total;
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    // Tested ahead of curl_multi_perform, so a Get that starts after Cancel throws before anything
    // is sent.
    if (s.cancelled.load()) throw EngineError(ErrorCode::Unknown, "The stream was stopped.");
    int running = 0;
    const CURLMcode polled = curl_multi_perform(s.multi.get(), &running);
    if (polled == CURLM_OUT_OF_MEMORY) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
    if (polled != CURLM_OK)
      throw EngineError(ErrorCode::Unknown,
                        std::string("The network library failed (") + curl_multi_strerror(polled) + ").");
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(s.multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE) {
        done = true;
        result = message->data.result;
      }
    }
    // Comes before the deadline test, so a transfer that finished in this pass counts even if time
    // has just run out.
    if (done) break;
    const Clock::time_point now = Clock::now();
    if (now >= deadline)
      throw EngineError(Failure(ErrorCode::Network,
                                std::string(what) + " did not arrive within " + DurationWords(total) + ".",
                                true));
    // Rounded up, because 0.4 ms left would otherwise become a wait of 0 and spin until the
    // deadline. With 30 s left the wait is capped at 1 s.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::min(deadline - now, Clock::duration(std::chrono::seconds(1))));
    curl_multi_poll(s.multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  // The guard's own reason replaces curl's general "aborted by callback" result.
  if (result == CURLE_ABORTED_BY_CALLBACK && s.guard.refusal()) throw EngineError(*s.guard.refusal());
  // Tested before the result, which for an oversized body would only say that writing failed.
  if (s.too_large)
    throw EngineError(ErrorCode::Format, std::string(what) + " is larger than " + SizeWords(limit) + ".");
  if (result != CURLE_OK) {
    if (result == CURLE_OUT_OF_MEMORY) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
    CurlFailureFacts facts = CurlFailureFacts::Gather(e, result, s.error_text);
    facts.connect_timeout = s.limits.connect;
    facts.max_redirects = kMaxRedirects;
    const int status = s.headers.status();
    // A finished 3xx section still held here means the failure came after the redirect answer,
    // before a further response began: after a 302 whose target refuses the connection, for
    // instance.
    facts.redirecting = s.headers.complete() && status >= 300 && status < 400;
    facts.location = s.headers.Find("location").value_or("");
    facts.headers_in = s.headers.complete();
    Failure failure = DescribeCurlFailure(facts);
    // Both must agree: the failure is described as a network one, and curl's result is of a kind
    // that a retry can mend.
    failure.retry_helps = failure.code == ErrorCode::Network && RetryCanHelp(result);
    throw EngineError(std::move(failure));
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
  s.reply.status = static_cast<int>(status);
  s.reply.url = effective ? effective : url;
  s.reply.content_type = std::string(s.headers.Find("content-type").value_or(""));
  s.reply.retry_after = std::string(s.headers.Find("retry-after").value_or(""));
  s.reply.status_line = s.headers.StatusLine();
  s.reply.headers = s.headers.Fields();
  s.reply.names_may_reach_private = s.guard.names_may_reach_private();
  // A member is not moved from implicitly; without this the whole body would be copied.
  return std::move(s.reply);
}

Failure HttpFetch::StatusFailure(const FetchReply& reply) {
  const int status = reply.status;
  Failure failure(ErrorCode::HttpStatus, StatusSentence(status, reply.status_line),
                  status == 408 || status == 429 || (status >= 500 && status < 600));
  // Only plain seconds are taken: "120" gives 120 s, while a date is ignored. Six digits at most
  // keeps the number within what stoi can hold.
  if ((status == 429 || status == 503) && !reply.retry_after.empty() && reply.retry_after.size() <= 6 &&
      std::all_of(reply.retry_after.begin(), reply.retry_after.end(),
                  [](char c) { return c >= '0' && c <= '9'; }))
    failure.retry_after = std::chrono::seconds(std::stoi(reply.retry_after));
  return failure;
}

}  // namespace sonavire::engine
