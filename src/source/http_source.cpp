#include "source/http_source.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/worker_thread.h"
#include "error/engine_error.h"
#include "error/failure_detail.h"
#include "lib/curl/curl_failure.h"
#include "lib/curl/curl_handles.h"
#include "net/curl_setup.h"
#include "net/http_headers.h"
#include "source/icy_demuxer.h"

namespace sonavire::engine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLongestPoll = std::chrono::milliseconds(1000);

}  // namespace

struct HttpSource::State : IcySink {
  State(std::string url_in, bool want_metadata_in, ByteRing& ring_in, HttpTimeouts timeouts_in)
      : url(std::move(url_in)), want_metadata(want_metadata_in), ring(ring_in), timeouts(timeouts_in) {}

  enum class Phase { Waiting, Ready, Failed };

  const std::string url;
  const bool want_metadata;
  ByteRing& ring;
  const HttpTimeouts timeouts;

  // Shared between threads, under `mutex`.
  mutable std::mutex mutex;
  std::condition_variable phase_changed;
  Phase phase = Phase::Waiting;
  Failure failure;                     // why Start failed
  std::optional<Failure> end_failure;  // why the transfer ended after its headers
  bool whole_body = false;             // it ended because the server had sent all of it
  std::string header_block;
  std::vector<HeaderField> header_fields;
  std::string status_line;
  std::string content_type;
  std::string effective_url;            // after the redirects followed
  bool names_may_reach_private = true;  // HopGuard's, once the headers are in
  std::optional<std::string> latest_metadata;

  std::atomic<bool> ended{false};
  // Made with the state, armed by SetUp: Cancel may wake the transfer from any thread.
  const std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  // Set before Start; called on the transfer thread.
  MetadataListener metadata_listener;
  AudioListener audio_listener;
  EndListener end_listener;    // set before Start
  StreamJoin* join = nullptr;  // set before Start
  // The limit for no byte at all once the headers are in; 0: timeouts.idle. Any thread.
  std::atomic<int64_t> stall_ms{0};
  // How long to wait after a read before reading again, and whether to now (set under
  // `mutex`); 0: read as data comes. read_pause_ms is read without the lock.
  std::atomic<int64_t> read_pause_ms{0};
  std::function<bool()> may_pause;

  // Set up by Start on the controlling thread, then used by the transfer thread only.
  // The lists are declared first so that they outlive the handles that point to them.
  CurlSlist request_headers;
  CurlSlist status_aliases;
  std::optional<CurlEasy> easy;
  std::optional<CurlMulti> multi;
  // The transfer thread; asked to stop by Cancel (before Start too) and Stop.
  WorkerThread thread{"http source", CpuShare::Counted};
  char error_text[CURL_ERROR_SIZE] = {};
  HopGuard guard;  // the transfer thread, once started

  // Transfer thread only.
  ResponseHeaders headers{{"icy-metaint", "content-type", "location", "retry-after"}};
  bool ready = false;  // the final headers are in; body bytes are the stream
  std::optional<IcyDemuxer> demuxer;
  std::vector<uint8_t> pending;           // audio the ring could not take yet
  size_t pending_done = 0;                // bytes of `pending` already written
  bool paused = false;                    // curl is holding back a chunk we refused
  uint64_t body_bytes = 0;                // body bytes taken so far
  ErrorCode own_failure = ErrorCode::Ok;  // why a callback aborted the transfer
  std::string own_failure_text;
  // Whether trying again may help, for the failure Loop reports, and how long to wait.
  bool retry_helps = false;
  std::optional<std::chrono::seconds> retry_after;
  int answered_status = 0;  // the status outside 2xx that failed it, for Failure::status
  Clock::time_point last_byte;

  void SetUp();
  void Run() noexcept;
  // A status outside 2xx: 408, 429 and 5xx may pass; Retry-After says how long to wait.
  // (Whether a stream that played and is then answered 404 or 410 is tried again is the
  // reconnect schedule's rule, from the status kept here.)
  void NoteRetryForStatus(int status);
  void Loop(ErrorCode& code, std::string& text);
  void FlushPending();
  void PublishHeaders();
  void Fail(ErrorCode code, std::string text);

  size_t OnHeaderLine(std::string_view line);
  size_t OnBody(std::span<const uint8_t> body);
  void OnAudio(std::span<const uint8_t> audio) override;
  void OnMetadata(std::string_view text) override;
  // Where the next byte of audio goes in the ring: its write position, and the bytes
  // held back for it. Transfer thread.
  uint64_t RingPosition() const;

  static size_t HeaderCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<State*>(self)->OnHeaderLine(std::string_view(data, size * count));
  }
  static size_t WriteCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<State*>(self)->OnBody(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), size * count));
  }
};

void HttpSource::State::SetUp() {
  EnsureCurlGlobalInit();
  CheckUrl(url);
  easy.emplace();
  multi.emplace();
  CURL* e = easy->get();
  ApplyTransferRules(e, url, timeouts, error_text, guard);
  // Older streaming servers answer "ICY 200 OK"; other ICY codes are read from the line itself.
  status_aliases.Append("ICY 200 OK");
  status_aliases.Append("ICY");
  SetOption(e, CURLOPT_HTTP200ALIASES, status_aliases.get());
  if (want_metadata) {
    request_headers.Append("Icy-MetaData: 1");
    SetOption(e, CURLOPT_HTTPHEADER, request_headers.get());
  }
  SetOption(e, CURLOPT_HEADERFUNCTION, &State::HeaderCallback);
  SetOption(e, CURLOPT_HEADERDATA, static_cast<void*>(this));
  SetOption(e, CURLOPT_WRITEFUNCTION, &State::WriteCallback);
  SetOption(e, CURLOPT_WRITEDATA, static_cast<void*>(this));
  waker->Arm(multi->get());
}

size_t HttpSource::State::OnHeaderLine(std::string_view line) {
  try {
    last_byte = Clock::now();
    if (ready) return line.size();  // trailers after the body: not part of the headers
    headers.AddLine(line);
    if (!headers.complete()) return line.size();
    const int status = headers.status();
    if (status >= 100 && status < 200) return line.size();                              // interim response
    if (status >= 300 && status < 400 && headers.Find("location")) return line.size();  // curl follows
    if (status >= 200 && status < 300) {
      PublishHeaders();
      return line.size();
    }
    own_failure = ErrorCode::HttpStatus;
    own_failure_text = StatusSentence(status, headers.StatusLine());
    NoteRetryForStatus(status);
    return 0;
  } catch (const std::bad_alloc&) {
    own_failure = ErrorCode::Memory;
    own_failure_text = kOutOfMemoryDetail;
    return 0;
  }
}

void HttpSource::State::PublishHeaders() {
  const int32_t metaint = ParseIcyMetaint(headers.Find("icy-metaint").value_or(""));
  demuxer.emplace(metaint);
  std::string block = headers.Block();
  std::vector<HeaderField> fields = headers.Fields();
  std::string line = headers.StatusLine();
  std::string type(headers.Find("content-type").value_or(""));
  char* effective = nullptr;
  std::string where =
      curl_easy_getinfo(easy->get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective
          ? std::string(effective)
          : url;
  ready = true;
  {
    std::lock_guard lock(mutex);
    header_block = std::move(block);
    header_fields = std::move(fields);
    status_line = std::move(line);
    content_type = std::move(type);
    effective_url = std::move(where);
    names_may_reach_private = guard.names_may_reach_private();
    phase = Phase::Ready;
  }
  phase_changed.notify_all();
}

size_t HttpSource::State::OnBody(std::span<const uint8_t> body) {
  try {
    if (!ready) {
      // Curl skips the bodies of redirects it follows, so this is the final response,
      // and its status was not 2xx (curl took the status line for one it knows).
      own_failure = ErrorCode::HttpStatus;
      own_failure_text = StatusSentence(headers.status(), headers.StatusLine());
      NoteRetryForStatus(headers.status());
      return 0;
    }
    if (pending_done < pending.size()) {
      paused = true;  // curl keeps this chunk and hands it over again after the resume
      return CURL_WRITEFUNC_PAUSE;
    }
    last_byte = Clock::now();
    body_bytes += body.size();
    demuxer->Feed(body, *this);
    return body.size();
  } catch (const std::bad_alloc&) {
    own_failure = ErrorCode::Memory;
    own_failure_text = kOutOfMemoryDetail;
    return 0;
  }
}

void HttpSource::State::OnAudio(std::span<const uint8_t> received) {
  const std::span<const uint8_t> audio = join ? join->Accept(received) : received;
  if (audio.empty()) return;
  if (audio_listener) audio_listener(audio, RingPosition());
  if (pending_done < pending.size()) {
    pending.insert(pending.end(), audio.begin(), audio.end());
    return;
  }
  const size_t taken = ring.Write(audio);
  if (taken < audio.size()) {
    pending.assign(audio.begin() + static_cast<std::ptrdiff_t>(taken), audio.end());
    pending_done = 0;
  }
}

void HttpSource::State::OnMetadata(std::string_view text) {
  std::string copy(text);
  {
    std::lock_guard lock(mutex);
    latest_metadata = copy;
  }
  if (metadata_listener) metadata_listener(copy, RingPosition());
}

uint64_t HttpSource::State::RingPosition() const {
  return ring.total_written() + (pending.size() - pending_done);
}

void HttpSource::State::FlushPending() {
  if (pending_done >= pending.size()) return;
  pending_done += ring.Write(std::span<const uint8_t>(pending).subspan(pending_done));
  if (pending_done >= pending.size()) {
    pending.clear();
    pending_done = 0;
  }
}

void HttpSource::State::Loop(ErrorCode& code, std::string& text) {
  CurlMultiAttachment attachment(*multi, *easy);
  const Clock::time_point started = Clock::now();
  last_byte = started;
  bool done = false;
  CURLcode result = CURLE_OK;
  while (!thread.stop_requested()) {
    const uint64_t bytes_before = body_bytes;
    if (!done) {
      int running = 0;
      const CURLMcode polled = curl_multi_perform(multi->get(), &running);
      if (polled != CURLM_OK) {
        code = polled == CURLM_OUT_OF_MEMORY ? ErrorCode::Memory : ErrorCode::Unknown;
        text = polled == CURLM_OUT_OF_MEMORY
                   ? std::string(kOutOfMemoryDetail)
                   : std::string("The network library failed (") + curl_multi_strerror(polled) + ").";
        return;
      }
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi->get(), &left)) {
        if (message->msg == CURLMSG_DONE) {
          done = true;
          result = message->data.result;
        }
      }
    }
    if (ring.aborted()) return;  // nobody reads the stream any more
    FlushPending();
    const bool held_back = pending_done < pending.size();
    if (paused && !held_back && !done) {
      paused = false;
      last_byte = Clock::now();
      curl_easy_pause(easy->get(), CURLPAUSE_CONT);  // may hand the held chunk over at once
      continue;
    }
    if (done && !held_back) break;

    const Clock::time_point now = Clock::now();
    Clock::time_point wake = now + kLongestPoll;
    if (!ready) {
      const Clock::time_point deadline = started + timeouts.headers;
      if (now >= deadline) {
        code = ErrorCode::Network;
        text = "The server did not send a complete answer within " + DurationWords(timeouts.headers) + ".";
        retry_helps = true;
        return;
      }
      wake = std::min(wake, deadline);
    }
    if (!done && !held_back && !paused) {
      const int64_t stall = stall_ms.load();
      const std::chrono::milliseconds limit =
          ready && stall > 0 ? std::chrono::milliseconds(stall) : timeouts.idle;
      const Clock::time_point deadline = last_byte + limit;
      if (now >= deadline) {
        code = ErrorCode::Network;
        text = "No audio arrived for " + DurationWords(limit) + ".";
        retry_helps = true;
        return;
      }
      wake = std::min(wake, deadline);
    }
    // A read that took something may be followed by a pause with the socket unwatched
    // (curl's receive paused); anything else waits for the socket.
    const int64_t pause_ms = read_pause_ms.load();
    bool resting = pause_ms > 0 && ready && !done && !held_back && !paused && body_bytes > bytes_before;
    if (resting) {
      std::lock_guard lock(mutex);
      resting = may_pause && may_pause();
    }
    if (resting) {
      wake = std::min(wake, now + std::chrono::milliseconds(pause_ms));
      curl_easy_pause(easy->get(), CURLPAUSE_RECV);
      int running = 0;
      curl_multi_perform(multi->get(), &running);  // takes in the pause, which curl would run at once
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    curl_multi_poll(multi->get(), nullptr, 0, static_cast<int>(std::max<int64_t>(wait.count(), 0)), nullptr);
    if (resting) curl_easy_pause(easy->get(), CURLPAUSE_CONT);  // may hand data over at once
  }
  if (thread.stop_requested()) {
    code = ErrorCode::Unknown;
    text = "The stream was stopped.";
  } else if (own_failure != ErrorCode::Ok) {
    code = own_failure;
    text = own_failure_text;
  } else if (result == CURLE_ABORTED_BY_CALLBACK && guard.refusal()) {
    code = guard.refusal()->code;
    text = guard.refusal()->detail;
  } else if (result != CURLE_OK) {
    const int status = headers.status();
    CurlFailureFacts facts = CurlFailureFacts::Gather(easy->get(), result, error_text);
    facts.connect_timeout = timeouts.connect;
    facts.max_redirects = kMaxRedirects;
    facts.redirecting = headers.complete() && status >= 300 && status < 400;
    facts.location = headers.Find("location").value_or("");
    facts.headers_in = ready;
    Failure failure = DescribeCurlFailure(facts);
    code = failure.code;
    text = std::move(failure.detail);
    retry_helps = code == ErrorCode::Network && RetryCanHelp(result);
  } else if (!ready) {
    // A whole response that was not 2xx (a redirect curl would not follow), or a server
    // that closed before its headers were complete.
    code = headers.complete() ? ErrorCode::HttpStatus : ErrorCode::Network;
    text = headers.complete()  ? StatusSentence(headers.status(), headers.StatusLine())
           : headers.started() ? "The server closed the connection before its answer was complete."
                               : "The server closed the connection without answering.";
    if (headers.complete())
      NoteRetryForStatus(headers.status());
    else
      retry_helps = true;
  } else {
    // The server ended a stream that was playing: a station restarting, a proxy's limit.
    code = ErrorCode::Network;
    text = "The server ended the stream.";
    retry_helps = true;
    std::lock_guard lock(mutex);
    whole_body = true;
  }
}

void HttpSource::State::NoteRetryForStatus(int status) {
  answered_status = status;
  retry_helps = status == 408 || status == 429 || (status >= 500 && status < 600);
  retry_after.reset();
  if (status != 429 && status != 503) return;
  // Only the delay in seconds; a date is read as no advice.
  const std::string_view value = headers.Find("retry-after").value_or("");
  int64_t seconds = 0;
  if (value.empty() || value.size() > 6) return;
  for (const char c : value) {
    if (c < '0' || c > '9') return;
    seconds = seconds * 10 + (c - '0');
  }
  retry_after = std::chrono::seconds(seconds);
}

void HttpSource::State::Run() noexcept {
  // A stop ends the poll under way.
  const StopWake woken(thread.stop_token(), [waker = waker] { waker->Wake(); });
  ErrorCode code = ErrorCode::Ok;
  std::string text;
  try {
    Loop(code, text);
  } catch (const EngineError& error) {
    code = error.code();
    text = error.what();
  } catch (const std::bad_alloc&) {
    code = ErrorCode::Memory;
    text = kOutOfMemoryDetail;
  } catch (...) {
    code = ErrorCode::Unknown;
    text = "The transfer failed unexpectedly.";
  }
  {
    std::lock_guard lock(mutex);
    Failure why{code != ErrorCode::Ok ? code : ErrorCode::Unknown, text, retry_helps, retry_after};
    if (why.code == ErrorCode::HttpStatus) why.status = answered_status;
    if (phase == Phase::Waiting) {
      phase = Phase::Failed;
      failure = std::move(why);
    } else if (phase == Phase::Ready) {
      end_failure = std::move(why);
    }
    ended.store(true);
  }
  if (end_listener)
    end_listener();
  else
    ring.Finish();
  phase_changed.notify_all();
}

HttpSource::HttpSource(std::string url, bool want_metadata, ByteRing& ring, HttpTimeouts timeouts)
    : state_(std::make_unique<State>(std::move(url), want_metadata, ring, timeouts)) {}

HttpSource::~HttpSource() { Stop(); }

void HttpSource::Start() {
  State& s = *state_;
  if (s.easy) throw EngineError(ErrorCode::Unknown, "The stream was already started.");
  try {
    s.SetUp();
  } catch (...) {
    s.ended.store(true);
    if (s.end_listener)
      s.end_listener();
    else
      s.ring.Finish();
    throw;
  }
  s.ring.set_space_listener([waker = s.waker] { waker->Wake(); }, &s);
  s.thread.Start([&s](std::stop_token) { s.Run(); });

  std::unique_lock lock(s.mutex);
  s.phase_changed.wait(lock, [&] { return s.phase != State::Phase::Waiting; });
  if (s.phase == State::Phase::Ready) return;
  const EngineError error(s.failure);
  lock.unlock();
  Stop();
  throw error;
}

void HttpSource::set_metadata_listener(MetadataListener listener) {
  state_->metadata_listener = std::move(listener);
}

void HttpSource::set_audio_listener(AudioListener listener) { state_->audio_listener = std::move(listener); }

void HttpSource::set_audio_join(StreamJoin* join) { state_->join = join; }

void HttpSource::set_end_listener(EndListener listener) { state_->end_listener = std::move(listener); }

void HttpSource::set_stall_limit(std::chrono::milliseconds limit) noexcept {
  state_->stall_ms.store(limit.count());
  state_->waker->Wake();  // the poll's deadline changes
}

void HttpSource::set_read_pause(std::chrono::milliseconds pause, std::function<bool()> may_pause) {
  std::lock_guard lock(state_->mutex);
  state_->may_pause = std::move(may_pause);
  state_->read_pause_ms.store(pause.count());
}

std::optional<Failure> HttpSource::EndFailure() const {
  std::lock_guard lock(state_->mutex);
  return state_->end_failure;
}

bool HttpSource::EndedWithWholeBody() const {
  std::lock_guard lock(state_->mutex);
  return state_->whole_body;
}

void HttpSource::Cancel() noexcept { state_->thread.RequestStop(); }

void HttpSource::Stop() noexcept {
  State& s = *state_;
  if (!s.thread.joinable()) return;
  s.thread.RequestStop();
  s.thread.Join();
  s.ring.ClearSpaceListener(&s);
  s.waker->Disarm();
}

std::string HttpSource::HeaderBlock() const {
  std::lock_guard lock(state_->mutex);
  return state_->header_block;
}

std::vector<HeaderField> HttpSource::Headers() const {
  std::lock_guard lock(state_->mutex);
  return state_->header_fields;
}

std::string HttpSource::StatusLine() const {
  std::lock_guard lock(state_->mutex);
  return state_->status_line;
}

std::string HttpSource::EffectiveUrl() const {
  std::lock_guard lock(state_->mutex);
  return state_->effective_url;
}

bool HttpSource::NamesMayReachPrivate() const {
  std::lock_guard lock(state_->mutex);
  return state_->names_may_reach_private;
}

std::string HttpSource::ContentType() const {
  std::lock_guard lock(state_->mutex);
  return state_->content_type;
}

std::optional<std::string> HttpSource::LatestMetadata() const {
  std::lock_guard lock(state_->mutex);
  return state_->latest_metadata;
}

bool HttpSource::Ended() const { return state_->ended.load(); }

}  // namespace sonavire::engine
