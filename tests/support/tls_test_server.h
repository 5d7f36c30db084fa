#pragma once
// A TLS front for a loopback station. It listens on 127.0.0.1, speaks TLS with a
// self-signed certificate made when it starts (EC P-256, CN and subjectAltName
// IP:127.0.0.1, valid for a day, issued by itself and trusted by nobody), and relays each
// connection's decrypted bytes to a plain server on 127.0.0.1:<backend_port> and the
// answer back. A client that verifies certificates must refuse it; a client that trusts
// certificate_pem() gets exactly what the backend sends.
//
// The backend connection is opened only once a handshake has completed, so a client that
// refuses the certificate never reaches the backend (its request count stays the same).
//
// Threads: one accept thread and one thread per connection, all joined by the destructor,
// which returns within a fraction of a second whatever the clients are doing.

#include <cstdint>
#include <memory>
#include <string>

namespace sonavire::test {

class TlsTestServer {
 public:
  // Makes the key and certificate and starts listening before it returns. Throws
  // std::runtime_error when OpenSSL or the listening socket fails.
  explicit TlsTestServer(uint16_t backend_port, uint16_t port = 0);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // These accessors may be called from any thread.
  uint16_t port() const;
  // https://127.0.0.1:<port>/stream
  std::string url() const;
  // The server's certificate, PEM-encoded: the one trust anchor that verifies it.
  const std::string& certificate_pem() const;
  // TCP connections accepted, and TLS handshakes completed, so far.
  int connections() const;
  int handshakes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavire::test
