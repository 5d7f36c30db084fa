/*
 * Runs a small HTTP server on a loopback port that answers parsed requests with what the caller's
 * handler returns. One thread accepts connections and starts a worker thread for each; the worker
 * reads a head, calls the handler, logs the exchange, sends the response and repeats while the
 * connection may stay open. Handlers can therefore run on several threads at once. The threads
 * share a stop signal, and a mutex guards the worker list and the log. Shutdown raises the signal,
 * then joins the accept thread, then the workers.
 */
#include "http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "loopback_listener.h"
#include "socket_io.h"
#include "stop_signal.h"
#include "unique_fd.h"

namespace sonavire::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr std::chrono::seconds kIdleTimeout{30};
constexpr std::chrono::seconds kCloseLinger{2};

// "HTTP/1.1" from the request line of a parsed head.
std::string_view VersionOf(const HttpRequest& request) {
  std::string_view line(request.head);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The version follows the last space: "GET /a HTTP/1.1" yields "HTTP/1.1".
  const size_t space = line.rfind(' ');
  return space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
}

// Connections are reused only for HTTP/1.1; with any other version the server closes after one
// answer.
bool WantsKeepAlive(const HttpRequest& request) {
  if (VersionOf(request) != "HTTP/1.1") return false;
  if (const auto connection = request.header("Connection")) {
    if (EqualsIgnoringCase(*connection, "close")) return false;
  }
  // A body we would have to read first: answer, then close.
  if (request.header("Transfer-Encoding")) return false;
  // Bodies are not read as such: on a kept connection their bytes would stay in the buffer and be
  // taken for the next request head.
  if (const auto length = request.header("Content-Length"); length && *length != "0") return false;
  return true;
}

std::string ResponseHead(const HttpResponse& response, bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(ReasonPhrase(response.status)) + "\r\n";
  if (!response.content_type.empty()) head += "Content-Type: " + response.content_type + "\r\n";
  // Sent even when the body is empty, because on a kept connection the client needs the length to
  // know where the response ends.
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  if (!keep_alive) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 410:
      return "Gone";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

// The accept and worker threads use this object through plain pointers, so it must outlive them;
// Stop() joins them before it is destroyed.
struct LoopbackHttpServer::Impl {
  Handler handler;
  UniqueFd listener;
  uint16_t port = 0;
  StopSignal stop;
  std::atomic<int> accepted{0};
  bool stopped = false;  // Stop() ran; owner's thread only

  struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  mutable std::mutex mutex;   // guards workers and answered
  std::list<Worker> workers;  // list: a worker's `finished` must not move
  std::vector<AnsweredRequest> answered;

  std::thread accept_thread;  // last: started once everything above exists

  void accept_loop();
  void reap_finished_workers();
  void serve(UniqueFd socket, int number);
  HttpResponse answer(const HttpRequest& request);
  void record(const HttpRequest& request, int status, int number, Clock::time_point at);
};

void LoopbackHttpServer::Impl::accept_loop() {
  while (!stop.stop_requested()) {
    pollfd entry{listener.get(), POLLIN, 0};
    // The bounded wait brings the loop back to check the stop signal even when nobody connects.
    // Timeouts and poll errors both just retry.
    if (::poll(&entry, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
    UniqueFd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket.valid()) continue;
    const int yes = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Numbers start at 1 and are taken before the thread exists, so a connection dropped for lack
    // of threads still counts.
    const int number = accepted.fetch_add(1) + 1;

    std::lock_guard lock(mutex);
    reap_finished_workers();
    Worker& worker = workers.emplace_back();
    try {
      worker.thread = std::thread([this, socket = std::move(socket), number, &worker]() mutable {
        serve(std::move(socket), number);
        // Set once serve() has returned and no longer needs the mutex, so the reaper can join this
        // thread while holding that mutex without a deadlock.
        worker.finished.store(true);
      });
    } catch (const std::system_error& error) {  // out of threads: drop this connection
      std::fprintf(stderr, "HTTP test server: no thread for a connection: %s\n", error.what());
      workers.pop_back();
    }
  }
}

// The caller must hold the mutex. Running at each new connection keeps finished threads from
// piling up until Stop().
void LoopbackHttpServer::Impl::reap_finished_workers() {
  for (auto worker = workers.begin(); worker != workers.end();) {
    if (worker->finished.load()) {
      worker->thread.join();
      worker = workers.erase(worker);
    } else {
      ++worker;
    }
  }
}

// Called without the mutex held, so a slow handler does not block other connections. An exception
// escaping a worker thread would end the process, hence the 500.
HttpResponse LoopbackHttpServer::Impl::answer(const HttpRequest& request) {
  try {
    return handler(request);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "HTTP test server: %s %s: %s\n", request.method.c_str(), request.target.c_str(),
                 error.what());
    return {.status = 500, .content_type = "text/plain", .body = "internal error\n"};
  }
}

// Entries are in the order the handlers finished, which can differ from arrival order across
// connections; the time passed in is when the head was complete.
void LoopbackHttpServer::Impl::record(const HttpRequest& request, int status, int number,
                                      Clock::time_point at) {
  std::lock_guard lock(mutex);
  answered.push_back({.method = request.method,
                      .target = request.target,
                      .head = request.head,
                      .status = status,
                      .connection = number,
                      .at = at});
}

void LoopbackHttpServer::Impl::serve(UniqueFd socket, int number) {
  std::string received;
  bool keep_alive = true;
  while (keep_alive && !stop.stop_requested()) {
    std::optional<size_t> head_length;
    // The buffer is checked before reading, because a client may have sent its next request
    // together with the previous one.
    while (!(head_length = RequestHeadLength(received))) {
      if (received.size() > kMaxRequestHead) {
        SendAll(socket.get(), ResponseHead({.status = 431}, false), stop);
        head_length.reset();
        keep_alive = false;
        break;
      }
      // Each read gets a fresh idle deadline, so the limit applies to a silence and not to the
      // whole head.
      if (ReadSome(socket.get(), received, stop, 65536, Clock::now() + kIdleTimeout) != ReadOutcome::Data) {
        return;  // the client left or went quiet, or we stop: nothing to answer
      }
    }
    if (!head_length) break;
    const auto at = Clock::now();
    auto request = ParseRequestHead(std::string_view(received).substr(0, *head_length));
    // Removes just the parsed head; bytes after it stay as the start of the next request.
    received.erase(0, *head_length);
    if (!request) {
      SendAll(socket.get(), ResponseHead({.status = 400}, false), stop);
      break;
    }
    keep_alive = WantsKeepAlive(*request);
    const HttpResponse response = answer(*request);
    // Logged before sending, so a client that has its response can already find the request in
    // requests(). Heads rejected with 431 or 400 are not logged.
    record(*request, response.status, number, at);
    std::string bytes = ResponseHead(response, keep_alive);
    // A HEAD response keeps the Content-Length of the body it leaves out.
    if (request->method != "HEAD") bytes += response.body;
    if (!SendAll(socket.get(), bytes, stop)) return;
  }
  // Our side is done: FIN, then a short wait so the client reads everything.
  ::shutdown(socket.get(), SHUT_WR);
  const auto deadline = Clock::now() + kCloseLinger;
  std::string discarded;
  // Closing a socket with unread input can make TCP send a reset, which may cost the client the
  // end of the response, so input is drained first. The deadline is set once and caps the whole
  // wait.
  while (ReadSome(socket.get(), discarded, stop, 4096, deadline) == ReadOutcome::Data) {
    discarded.clear();
  }
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->listener = ListenOnLoopback(port);
  impl_->port = BoundPort(impl_->listener.get());
  // Started last, since the loop uses the handler and listener at once.
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

void LoopbackHttpServer::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->stop.request_stop();
  // Once this thread is gone no worker can be added, so the list taken below is complete.
  impl_->accept_thread.join();
  std::list<Impl::Worker> workers;
  {
    std::lock_guard lock(impl_->mutex);
    // The workers are joined outside the lock because one still answering needs the mutex in
    // record(). Swapping lists leaves the nodes in place, so each thread's reference to its Worker
    // stays valid.
    workers.swap(impl_->workers);
  }
  for (Impl::Worker& worker : workers) worker.thread.join();
  impl_->listener.reset();
}

uint16_t LoopbackHttpServer::port() const { return impl_->port; }

// The target is appended as it stands, so it needs its own leading slash.
std::string LoopbackHttpServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(target);
}

// Returns a copy, which stays usable while workers go on logging.
std::vector<AnsweredRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->answered;
}

// Counts accepted connections, including those that never sent a request.
int LoopbackHttpServer::connections() const { return impl_->accepted.load(); }

}  // namespace sonavire::test
