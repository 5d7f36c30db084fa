/*
 * Runs a loopback radio server: one accept thread hands each accepted socket to a thread of its
 * own, which reads the request, picks an answer and ends the connection. The constructor checks
 * the configuration, opens a probe encoder, binds the port and only then starts the accept thread.
 * Connection threads reach shared state through the Impl they run on, where separate mutexes guard
 * the listener state, the worker and request lists, and the sent records. A drop that must refuse
 * reconnects passes from a connection thread to the accept thread through refuse_until and an
 * eventfd. The destructor stops the accept thread first, then joins the connection threads.
 */
#include "test_station.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "broadcast.h"
#include "codec_traits.h"
#include "connection_faults.h"
#include "exchange.h"
#include "fault_handlers.h"
#include "loopback_listener.h"
#include "socket_io.h"
#include "stop_signal.h"
#include "title_tone_source.h"
#include "tone_cache.h"
#include "unique_fd.h"

namespace sonavire::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kEncodedLoopSeconds = 10.0;

// Lossy codecs announce the configured rate; lossless ones announce the 16-bit PCM rate. For
// example, 44100 Hz with 2 channels gives 44100 * 2 * 16 / 1000 = 1411.2, announced as 1411.
int AnnouncedBitrate(const StationConfig& config, int encoded_sample_rate) {
  if (!TraitsOf(config.codec).lossless) return config.bitrate_kbps;
  return static_cast<int>(std::lround(encoded_sample_rate * config.channels * 16 / 1000.0));
}

}  // namespace

struct TestStation::Impl final : ConnectionHost {
  StationContext context;
  std::unique_ptr<ConnectionFaults> faults;
  std::unique_ptr<Broadcast> broadcast;  // with shared_timeline only
  UniqueFd listener;                     // the accept thread's, once it runs
  UniqueFd wake;                         // eventfd: wakes the accept thread's poll
  StopSignal stop;
  std::atomic<int> accepted{0};
  std::atomic<int> ended{0};  // connections whose serving is over

  // Refusing connections after a drop: connection threads ask, the accept thread closes
  // and reopens the listener.
  std::mutex listen_mutex;  // guards listening and refuse_until
  // Notified whenever listening changes; refuse_for() waits on it.
  std::condition_variable listen_changed;
  bool listening = true;
  Clock::time_point refuse_until{};

  // The thread sets `finished` itself as its last step, so whoever sees it true can join with
  // almost no wait.
  struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  mutable std::mutex mutex;   // guards workers and requests
  std::list<Worker> workers;  // list: a worker's `finished` must not move
  std::vector<std::string> requests;

  // What each connection sent, by connection number.
  struct SentRecord {
    std::vector<uint8_t> audio;  // up to record_audio_bytes
    std::vector<TitleMark> marks;
  };
  mutable std::mutex sent_mutex;  // guards sent
  std::map<int, SentRecord> sent;

  // Guards the single assignment of `loop`; later readers need no lock because it never changes
  // again.
  std::once_flag loop_once;
  const std::vector<uint8_t>* loop = nullptr;

  std::thread accept_thread;  // last: started once everything above exists

  StreamLimits begin_stream(int number) override { return faults->begin_stream(number); }
  // The shared broadcast takes precedence, then title tones, then a plain encoder of the
  // connection's own. An empty title list still counts as one title turn.
  std::unique_ptr<AudioSource> tone_source(int number) override {
    if (broadcast) return broadcast->join(number, context.config.burst_seconds);
    const StationConfig& config = context.config;
    if (!config.title_tones.empty()) {
      return std::make_unique<TitleToneSource>(context.tone, config.title_tones,
                                               std::max<size_t>(1, config.titles.size()),
                                               config.title_period_seconds);
    }
    return std::make_unique<ToneEncoder>(context.tone);
  }
  // Keeps audio only up to the limit: with a limit of 100 bytes and 90 already kept, a 30-byte
  // piece adds its first 10. Marks are kept even when the audio is full. The first call for a
  // connection creates its record.
  void record_sent(int number, std::span<const uint8_t> audio,
                   const std::optional<TitleMark>& mark) override {
    std::lock_guard lock(sent_mutex);
    SentRecord& record = sent[number];
    const size_t room =
        context.config.record_audio_bytes - std::min(record.audio.size(), context.config.record_audio_bytes);
    record.audio.insert(record.audio.end(), audio.begin(),
                        audio.begin() + static_cast<std::ptrdiff_t>(std::min(room, audio.size())));
    if (mark) record.marks.push_back(*mark);
  }

  void accept_loop();
  // Accept thread: closes or reopens the listener as refuse_until says; returns how long
  // the next poll may wait.
  std::chrono::milliseconds update_listener();
  // Connection thread: stops listening for `seconds` from now and returns once nothing
  // listens (or stop was requested).
  void refuse_for(double seconds);
  void wake_accept_thread();
  void serve(UniqueFd socket, int number, std::atomic<bool>& finished);
  void reap_finished_workers();
};

// Each turn settles the listener's state first, then polls, so a stop or a new refusal period
// takes effect before another connection is accepted.
void TestStation::Impl::accept_loop() {
  while (!stop.stop_requested()) {
    const auto wait = update_listener();
    // poll() skips an entry with a negative descriptor, so while nothing listens only the wake
    // event or the timeout ends the wait.
    std::array<pollfd, 2> entries = {pollfd{wake.get(), POLLIN, 0},
                                     pollfd{listener.valid() ? listener.get() : -1, POLLIN, 0}};
    if (::poll(entries.data(), entries.size(), static_cast<int>(wait.count())) <= 0) continue;
    // Reading resets the eventfd's counter, so several wakes collapse into one; left unread, it
    // would make every later poll return at once.
    if ((entries[0].revents & POLLIN) != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t ignored = ::read(wake.get(), &count, sizeof count);
      continue;  // look at the listener again first
    }
    if ((entries[1].revents & POLLIN) == 0) continue;
    UniqueFd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket.valid()) continue;
    const int yes = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // fetch_add returns the old value, so the first connection is number 1.
    const int number = accepted.fetch_add(1) + 1;

    // Held until the thread is stored in its list entry, so the worker list is never seen half
    // updated.
    std::lock_guard lock(mutex);
    reap_finished_workers();
    Worker& worker = workers.emplace_back();
    try {
      // The socket moves into the thread's closure, which owns it from here. The reference to
      // `worker` stays valid because list nodes do not move.
      worker.thread = std::thread([this, socket = std::move(socket), number, &worker]() mutable {
        serve(std::move(socket), number, worker.finished);
      });
    } catch (const std::system_error& error) {  // out of threads: drop this connection
      std::fprintf(stderr, "test station: no thread for a connection: %s\n", error.what());
      workers.pop_back();
    }
  }
}

// Only the accept thread replaces the listener once it runs, so the descriptor cannot be closed
// under its own poll or accept.
std::chrono::milliseconds TestStation::Impl::update_listener() {
  std::lock_guard lock(listen_mutex);
  const auto now = Clock::now();
  if (now < refuse_until) {
    if (listening) {
      listener.reset();
      listening = false;
      listen_changed.notify_all();
    }
    // Rounded up: 0.4 ms left becomes 1 ms, where truncation would give 0 and make poll spin until
    // the period ends.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(refuse_until - now);
    return std::min<std::chrono::milliseconds>(left, kPollSlice);
  }
  // Uses the port actually bound, so clients find the station at the same address even if the
  // configured port was 0. On failure `listening` stays false and the next turn tries again.
  if (!listening) {
    try {
      listener = ListenOnLoopback(context.port);
      listening = true;
      listen_changed.notify_all();
    } catch (const std::runtime_error& error) {  // taken meanwhile: try again shortly
      std::fprintf(stderr, "test station: cannot listen again yet: %s\n", error.what());
    }
  }
  return kPollSlice;
}

void TestStation::Impl::wake_accept_thread() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wake.get(), &one, sizeof one);
}

// Overlapping refusals can only extend the period: with 5 s still to run, a request for 3 s leaves
// the 5 s in place. The wait releases listen_mutex, which update_listener() needs in order to
// close the listener. It wakes in slices because a stop request does not notify listen_changed.
void TestStation::Impl::refuse_for(double seconds) {
  std::unique_lock lock(listen_mutex);
  const auto until =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  refuse_until = std::max(refuse_until, until);
  wake_accept_thread();
  while (listening && !stop.stop_requested()) listen_changed.wait_for(lock, kPollSlice);
}

// Body of a connection thread. Exceptions end here, since one escaping a thread function would
// terminate the process.
void TestStation::Impl::serve(UniqueFd socket, int number, std::atomic<bool>& finished) {
  try {
    Exchange exchange(std::move(socket), context, stop, *this, number);
    if (exchange.read_request()) {
      {
        // Stored before any answer is sent, so a client that has its answer can already find its
        // request in the list.
        std::lock_guard lock(mutex);
        requests.push_back(exchange.request().head);
      }
      // These per-connection answers come before the configured fault, and 503 is asked before
      // 404.
      if (faults->answers_503(number)) {
        ServeUnavailable(exchange);
      } else if (faults->answers_404(number)) {
        Serve(Fault::NotFound, exchange);
      } else {
        Serve(context.config.fault, exchange);
      }
    }
    // Refusal must be in force before the drop reaches the client; otherwise a quick reconnect
    // could still find the listener open.
    if (exchange.dropped()) {
      if (context.config.refuse_after_drop_seconds > 0) {
        refuse_for(context.config.refuse_after_drop_seconds);
      }
      exchange.drop(context.config.drop_with_reset);
    } else {
      exchange.close_gracefully();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "test station: connection ended: %s\n", error.what());
  }
  // The Exchange has been destroyed by now. `finished` goes last because the accept thread then
  // joins this thread while holding `mutex`, so nothing after it may take that lock.
  ended.fetch_add(1);
  finished.store(true);
}

// Call with `mutex` held. Joining under the lock cannot deadlock, because a worker sets `finished`
// after its last use of the mutex. It runs when a connection is accepted, so finished threads may
// linger until the next one or the destructor.
void TestStation::Impl::reap_finished_workers() {
  for (auto worker = workers.begin(); worker != workers.end();) {
    if (worker->finished.load()) {
      worker->thread.join();
      worker = workers.erase(worker);
    } else {
      ++worker;
    }
  }
}

// Everything that can be rejected is checked before the accept thread exists, so a throw leaves no
// thread to join. `config` is read throughout and moved into the context only at the end.
TestStation::TestStation(StationConfig config) : impl_(std::make_unique<Impl>()) {
  StationContext& context = impl_->context;
  impl_->faults = std::make_unique<ConnectionFaults>(config);
  if (!config.title_tones.empty() && (config.shared_timeline || config.rising_tone)) {
    throw std::invalid_argument(
        "test station: title tones go with neither a shared timeline "
        "nor a rising tone");
  }
  // Written as a negated comparison so that NaN is rejected along with zero and negative values.
  if (std::any_of(config.title_tones.begin(), config.title_tones.end(),
                  [](double hz) { return !(hz > 0.0); })) {
    throw std::invalid_argument("test station: a title tone that is not a frequency");
  }
  if (!config.title_tones.empty() && !(config.title_period_seconds > 0.0)) {
    throw std::invalid_argument("test station: title tones need a title period");
  }
  // The first test rejects negatives and NaN, the second infinity.
  if (!(config.on_air_seconds >= 0.0) || !std::isfinite(config.on_air_seconds)) {
    throw std::invalid_argument("test station: the time on air is not a length of time");
  }
  context.tone = {
      config.codec,        config.title_tones.empty() ? config.tone_hz : config.title_tones.front(),
      config.sample_rate,  config.channels,
      config.bitrate_kbps, config.rising_tone};
  // Opening an encoder now reports a missing one here, not on every connection.
  const ToneEncoder probe(context.tone);
  // The encoder may run at another rate than the one configured (48000 for Opus), so the probe's
  // rate replaces it before the broadcast is built from this tone.
  context.content_type = std::string(TraitsOf(config.codec).content_type);
  context.announced_bitrate_kbps = AnnouncedBitrate(config, probe.sample_rate());
  context.tone.sample_rate = probe.sample_rate();
  if (config.shared_timeline)
    impl_->broadcast = std::make_unique<Broadcast>(
        context.tone, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(config.on_air_seconds)));
  // Non-blocking, so neither a wake nor the read that clears it can hang a thread.
  impl_->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl_->wake.valid()) throw std::runtime_error("test station: eventfd failed");
  impl_->listener = ListenOnLoopback(config.port);
  context.port = BoundPort(impl_->listener.get());
  context.config = std::move(config);
  // Started last: the thread uses the context, listener and wake descriptor without further
  // synchronisation of their setup.
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

// Once the accept thread is joined, no new workers can appear. The list is swapped out and joined
// without `mutex`, because a worker may still need that lock to store its request. Swapping keeps
// the nodes in place, so references to `finished` stay valid.
TestStation::~TestStation() {
  impl_->stop.request_stop();
  impl_->wake_accept_thread();
  impl_->accept_thread.join();
  std::list<Impl::Worker> workers;
  {
    std::lock_guard lock(impl_->mutex);
    workers.swap(impl_->workers);
  }
  for (Impl::Worker& worker : workers) worker.thread.join();
}

// Needs no lock: the port is settled before the accept thread starts.
uint16_t TestStation::port() const { return impl_->context.port; }

std::string TestStation::url() const { return impl_->context.url(); }

int TestStation::connections() const { return impl_->accepted.load(); }

int TestStation::open_connections() const { return impl_->accepted.load() - impl_->ended.load(); }

std::vector<std::string> TestStation::received_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Concurrent first callers wait for one encoding. If it throws, call_once stays unset and the next
// call tries again.
const std::vector<uint8_t>& TestStation::encoded_loop() const {
  std::call_once(impl_->loop_once,
                 [this] { impl_->loop = &CachedStreamPrefix(impl_->context.tone, kEncodedLoopSeconds); });
  return *impl_->loop;
}

std::string TestStation::content_type() const { return impl_->context.content_type; }

int TestStation::encoded_sample_rate() const { return impl_->context.tone.sample_rate; }

int TestStation::announced_bitrate_kbps() const { return impl_->context.announced_bitrate_kbps; }

std::vector<TimelineStart> TestStation::timeline_starts() const {
  if (!impl_->broadcast) return {};
  return impl_->broadcast->starts();
}

// Returns a copy made under the lock, since the connection's thread may still be adding marks.
std::vector<TitleMark> TestStation::TitleMarks(int connection) const {
  std::lock_guard lock(impl_->sent_mutex);
  const auto found = impl_->sent.find(connection);
  return found == impl_->sent.end() ? std::vector<TitleMark>{} : found->second.marks;
}

std::vector<uint8_t> TestStation::SentAudio(int connection) const {
  std::lock_guard lock(impl_->sent_mutex);
  const auto found = impl_->sent.find(connection);
  return found == impl_->sent.end() ? std::vector<uint8_t>{} : found->second.audio;
}

}  // namespace sonavire::test
