/*
 * Accepts TCP connections on a loopback port and hands each to a thread of its own, which runs
 * RelayTls with the shared context, stop signal and handshake counter. The accept thread also
 * joins workers that have finished, but only when a further connection arrives. The destructor
 * first ends the accept thread, so no worker can be added, then joins those left, whose loops
 * watch the same stop signal.
 */
#include "tls_test_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "loopback_listener.h"
#include "openssl_handles.h"
#include "self_signed_certificate.h"
#include "socket_io.h"
#include "stop_signal.h"
#include "tls_relay.h"
#include "unique_fd.h"

namespace sonavire::test {

namespace {

SslContextPtr ServerContext(const SelfSignedCertificate& made) {
  SslContextPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context || SSL_CTX_use_certificate(context.get(), made.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), made.key.get()) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    throw std::runtime_error("TLS test server: cannot set up the TLS context");
  }
  // SSL_write may then succeed with only part of a piece written; Relay erases just the count it
  // returns and sends the rest on a later turn.
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE);
  return context;
}

}  // namespace

struct TlsTestServer::Impl {
  uint16_t backend_port = 0;
  SelfSignedCertificate certificate;
  SslContextPtr context;
  UniqueFd listener;
  uint16_t port = 0;
  StopSignal stop;
  std::atomic<int> accepted{0};
  std::atomic<int> handshakes{0};

  struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  std::mutex mutex;           // guards workers
  std::list<Worker> workers;  // list: a worker's `finished` must not move

  std::thread accept_thread;  // last: started once everything above exists

  void accept_loop();
  void reap_finished_workers();
};

void TlsTestServer::Impl::accept_loop() {
  while (!stop.stop_requested()) {
    pollfd entry{listener.get(), POLLIN, 0};
    // A timeout or a poll error goes back to the stop check, so a stop request is noticed within
    // about one slice even if nobody connects.
    if (::poll(&entry, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
    UniqueFd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket.valid()) continue;
    accepted.fetch_add(1);

    std::lock_guard lock(mutex);
    reap_finished_workers();
    Worker& worker = workers.emplace_back();
    try {
      worker.thread = std::thread([this, socket = std::move(socket), &worker]() mutable {
        RelayTls(std::move(socket), context.get(), backend_port, stop, handshakes);
        worker.finished.store(true);
      });
    } catch (const std::system_error& error) {  // out of threads: drop this connection
      std::fprintf(stderr, "TLS test server: no thread for a connection: %s\n", error.what());
      // The entry holds no running thread, and joining it later would throw. The socket went into
      // the closure, whose destruction closes the connection.
      workers.pop_back();
    }
  }
}

void TlsTestServer::Impl::reap_finished_workers() {
  for (auto worker = workers.begin(); worker != workers.end();) {
    if (worker->finished.load()) {
      // The join is brief because setting `finished` is the worker's last step; erasing the entry
      // unjoined would terminate the program.
      worker->thread.join();
      worker = workers.erase(worker);
    } else {
      ++worker;
    }
  }
}

TlsTestServer::TlsTestServer(uint16_t backend_port, uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->backend_port = backend_port;
  impl_->certificate = MakeSelfSignedCertificate();
  impl_->context = ServerContext(impl_->certificate);
  impl_->listener = ListenOnLoopback(port);
  impl_->port = BoundPort(impl_->listener.get());
  // Started last because the loop reads the listener, context and backend port without a lock. If
  // a step above throws, there is no thread to join.
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

TlsTestServer::~TlsTestServer() {
  impl_->stop.request_stop();
  impl_->accept_thread.join();
  std::list<Impl::Worker> workers;
  {
    std::lock_guard lock(impl_->mutex);
    workers.swap(impl_->workers);
  }
  for (Impl::Worker& worker : workers) worker.thread.join();
}

uint16_t TlsTestServer::port() const { return impl_->port; }

std::string TlsTestServer::url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + "/stream";
}

const std::string& TlsTestServer::certificate_pem() const { return impl_->certificate.pem; }

int TlsTestServer::connections() const { return impl_->accepted.load(); }

int TlsTestServer::handshakes() const { return impl_->handshakes.load(); }

}  // namespace sonavire::test
