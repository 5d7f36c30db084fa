#include "tls_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>

#include "loopback_listener.h"
#include "openssl_handles.h"
#include "socket_io.h"

namespace sonavire::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kHandshakeLimit{10};
constexpr size_t kPieceBytes = 16 * 1024;

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool WouldBlock(int ssl_error) {
  return ssl_error == SSL_ERROR_WANT_READ || ssl_error == SSL_ERROR_WANT_WRITE;
}

// Reads errno, so it must be called straight after the failed send or recv. EINTR counts as
// temporary because the loop simply tries again.
bool TemporarilyUnavailable() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

bool Handshake(SSL* ssl, int client, const StopSignal& stop) {
  const auto deadline = Clock::now() + kHandshakeLimit;
  while (!stop.stop_requested() && Clock::now() < deadline) {
    const int result = SSL_accept(ssl);
    if (result == 1) return true;
    const int error = SSL_get_error(ssl, result);
    if (!WouldBlock(error)) return false;
    // OpenSSL may need to write before it can read, or the reverse, so the wait follows what it
    // asked for. The result of poll is ignored: after a timeout the loop rechecks stop and the
    // deadline, then calls SSL_accept again.
    pollfd entry{client, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    ::poll(&entry, 1, static_cast<int>(kPollSlice.count()));
  }
  return false;
}

// Moves bytes both ways until one side is done. Each direction holds at most one piece:
// nothing more is read from a side while the other has not taken the last piece.
void Relay(SSL* ssl, int client, int backend, const StopSignal& stop) {
  std::array<char, kPieceBytes> buffer{};
  std::string to_backend;
  std::string to_client;
  bool backend_open = true;
  while (!stop.stop_requested()) {
    bool progress = false;
    if (to_backend.empty()) {
      const int read = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
      if (read > 0) {
        to_backend.assign(buffer.data(), static_cast<size_t>(read));
        progress = true;
      } else if (!WouldBlock(SSL_get_error(ssl, read))) {
        return;  // the client closed or broke the connection
      }
    }
    if (!to_backend.empty()) {
      const ssize_t sent = ::send(backend, to_backend.data(), to_backend.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        to_backend.erase(0, static_cast<size_t>(sent));
        progress = true;
      } else if (!TemporarilyUnavailable()) {
        return;
      }
    }
    if (backend_open && to_client.empty()) {
      const ssize_t received = ::recv(backend, buffer.data(), buffer.size(), 0);
      if (received > 0) {
        to_client.assign(buffer.data(), static_cast<size_t>(received));
        progress = true;
      } else if (received == 0 || !TemporarilyUnavailable()) {
        backend_open = false;
      }
    }
    if (!to_client.empty()) {
      const int written = SSL_write(ssl, to_client.data(), static_cast<int>(to_client.size()));
      if (written > 0) {
        to_client.erase(0, static_cast<size_t>(written));
        progress = true;
      } else if (!WouldBlock(SSL_get_error(ssl, written))) {
        return;
      }
    }
    if (!backend_open && to_client.empty()) {
      SSL_shutdown(ssl);  // close_notify: the answer is complete
      return;
    }
    if (progress) continue;

    std::array<pollfd, 2> entries{{
        {client, static_cast<short>((to_backend.empty() ? POLLIN : 0) | (to_client.empty() ? 0 : POLLOUT)),
         0},
        {backend,
         static_cast<short>((backend_open && to_client.empty() ? POLLIN : 0) |
                            (to_backend.empty() ? 0 : POLLOUT)),
         0},
    }};
    ::poll(entries.data(), entries.size(), static_cast<int>(kPollSlice.count()));
  }
}

}  // namespace

void RelayTls(UniqueFd client, SSL_CTX* context, uint16_t backend_port, const StopSignal& stop,
              std::atomic<int>& handshakes) noexcept {
  // OpenSSL writes with write(): a client that leaves as soon as the handshake is done
  // (before the session tickets that follow it) would raise SIGPIPE for the whole test
  // program. Blocked on this thread, the write fails with EPIPE instead.
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
  if (!SetNonBlocking(client.get())) return;
  SslPtr ssl(SSL_new(context));
  if (!ssl || SSL_set_fd(ssl.get(), client.get()) != 1) return;
  if (!Handshake(ssl.get(), client.get(), stop)) return;
  handshakes.fetch_add(1);

  UniqueFd backend = ConnectToLoopback(backend_port);
  if (!backend.valid() || !SetNonBlocking(backend.get())) return;
  const int yes = 1;
  ::setsockopt(backend.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  Relay(ssl.get(), client.get(), backend.get(), stop);
}

}  // namespace sonavire::test
