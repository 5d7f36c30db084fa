#include "test_station.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "codec_traits.h"
#include "exchange.h"
#include "fault_handlers.h"
#include "loopback_listener.h"
#include "socket_io.h"
#include "stop_signal.h"
#include "tone_cache.h"
#include "unique_fd.h"

namespace sonavire::test {

namespace {

constexpr double kEncodedLoopSeconds = 10.0;

int AnnouncedBitrate(const StationConfig& config, int encoded_sample_rate) {
  if (!TraitsOf(config.codec).lossless) return config.bitrate_kbps;
  return static_cast<int>(std::lround(encoded_sample_rate * config.channels * 16 / 1000.0));
}

}  // namespace

struct TestStation::Impl {
  StationContext context;
  UniqueFd listener;
  StopSignal stop;
  std::atomic<int> accepted{0};
  std::atomic<int> ended{0};  // connections whose serving is over

  struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  mutable std::mutex mutex;          // guards workers and requests
  std::list<Worker> workers;         // list: a worker's `finished` must not move
  std::vector<std::string> requests;

  std::once_flag loop_once;
  const std::vector<uint8_t>* loop = nullptr;

  std::thread accept_thread;         // last: started once everything above exists

  void accept_loop();
  void serve(UniqueFd socket, std::atomic<bool>& finished);
  void reap_finished_workers();
};

void TestStation::Impl::accept_loop() {
  while (!stop.stop_requested()) {
    pollfd entry{listener.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
    UniqueFd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket.valid()) continue;
    const int yes = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    accepted.fetch_add(1);

    std::lock_guard lock(mutex);
    reap_finished_workers();
    Worker& worker = workers.emplace_back();
    try {
      worker.thread = std::thread([this, socket = std::move(socket), &worker]() mutable {
        serve(std::move(socket), worker.finished);
      });
    } catch (const std::system_error& error) {  // out of threads: drop this connection
      std::fprintf(stderr, "test station: no thread for a connection: %s\n", error.what());
      workers.pop_back();
    }
  }
}

void TestStation::Impl::serve(UniqueFd socket, std::atomic<bool>& finished) {
  try {
    Exchange exchange(std::move(socket), context, stop);
    if (exchange.read_request()) {
      {
        std::lock_guard lock(mutex);
        requests.push_back(exchange.request().head);
      }
      Serve(context.config.fault, exchange);
    }
    exchange.close_gracefully();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "test station: connection ended: %s\n", error.what());
  }
  ended.fetch_add(1);
  finished.store(true);
}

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

TestStation::TestStation(StationConfig config) : impl_(std::make_unique<Impl>()) {
  StationContext& context = impl_->context;
  context.tone = {config.codec, config.tone_hz, config.sample_rate, config.channels,
                  config.bitrate_kbps};
  // Opening an encoder now reports a missing one here, not on every connection.
  const ToneEncoder probe(context.tone);
  context.content_type = std::string(TraitsOf(config.codec).content_type);
  context.announced_bitrate_kbps = AnnouncedBitrate(config, probe.sample_rate());
  context.tone.sample_rate = probe.sample_rate();
  impl_->listener = ListenOnLoopback(config.port);
  context.port = BoundPort(impl_->listener.get());
  context.config = std::move(config);
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

TestStation::~TestStation() {
  impl_->stop.request_stop();
  impl_->accept_thread.join();
  std::list<Impl::Worker> workers;
  {
    std::lock_guard lock(impl_->mutex);
    workers.swap(impl_->workers);
  }
  for (Impl::Worker& worker : workers) worker.thread.join();
}

uint16_t TestStation::port() const { return impl_->context.port; }

std::string TestStation::url() const { return impl_->context.url(); }

int TestStation::connections() const { return impl_->accepted.load(); }

int TestStation::open_connections() const { return impl_->accepted.load() - impl_->ended.load(); }

std::vector<std::string> TestStation::received_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

const std::vector<uint8_t>& TestStation::encoded_loop() const {
  std::call_once(impl_->loop_once, [this] {
    impl_->loop = &CachedStreamPrefix(impl_->context.tone, kEncodedLoopSeconds);
  });
  return *impl_->loop;
}

std::string TestStation::content_type() const { return impl_->context.content_type; }

int TestStation::encoded_sample_rate() const { return impl_->context.tone.sample_rate; }

int TestStation::announced_bitrate_kbps() const { return impl_->context.announced_bitrate_kbps; }

}  // namespace sonavire::test
