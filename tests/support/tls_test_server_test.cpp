// The TLS front: a client that trusts its certificate gets the station's stream through it
// byte for byte; a client that trusts only the system's authorities refuses it before any
// request reaches the station; and it shuts down promptly whatever its clients do.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "loopback_client.h"
#include "loopback_listener.h"
#include "openssl_handles.h"
#include "test_station.h"
#include "tls_test_server.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;

// A blocking TLS client on loopback. How it verifies the server is the caller's choice:
// trust exactly one certificate, or the system's authorities.
class TlsClient {
 public:
  TlsClient(uint16_t port, const std::string* trusted_pem) : socket_(ConnectToLoopback(port)) {
    if (!socket_.valid()) throw std::runtime_error("cannot connect");
    // A stalled peer makes a blocked read or write fail after 10 s instead of hanging the test
    // program.
    timeval timeout{10, 0};
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    context_.reset(SSL_CTX_new(TLS_client_method()));
    // With peer verification on and no callback, a certificate that fails its checks aborts the
    // handshake, so handshake() returns false.
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    if (trusted_pem != nullptr) {
      BioPtr bio(BIO_new_mem_buf(trusted_pem->data(), static_cast<int>(trusted_pem->size())));
      CertificatePtr anchor(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
      if (!anchor) throw std::runtime_error("the PEM holds no certificate");
      // The store takes its own reference, so `anchor` may release its one at the end of this
      // block.
      X509_STORE_add_cert(SSL_CTX_get_cert_store(context_.get()), anchor.get());
    } else {
      SSL_CTX_set_default_verify_paths(context_.get());
    }
    ssl_.reset(SSL_new(context_.get()));
    // Trusting the certificate is not enough: it must also name this IP address, which is matched
    // against its subjectAltName.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), "127.0.0.1");
    // The SSL object does not take over the descriptor; socket_ still closes it, after ssl_ is
    // freed, since members are destroyed in reverse order.
    SSL_set_fd(ssl_.get(), socket_.get());
  }

  // True when the handshake completed with the server's certificate verified.
  bool handshake() { return SSL_connect(ssl_.get()) == 1; }
  long verify_result() const { return SSL_get_verify_result(ssl_.get()); }

  bool send(std::string_view bytes) {
    return SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }
  // Reads until `bytes` have arrived in all, or the server closes; what arrived so far.
  const std::string& read_at_least(size_t bytes) {
    char buffer[16384];
    // The target is a running total across calls, not an extra amount: after 1000 bytes have
    // arrived, asking for 1000 again returns at once. The last read may overshoot it.
    while (received_.size() < bytes) {
      const int read = SSL_read(ssl_.get(), buffer, sizeof buffer);
      if (read <= 0) {
        // Set for any read that yields nothing, a receive timeout included, not only for an
        // orderly close.
        closed_ = true;
        break;
      }
      received_.append(buffer, static_cast<size_t>(read));
    }
    return received_;
  }
  bool closed() const { return closed_; }

 private:
  UniqueFd socket_;
  SslContextPtr context_;
  SslPtr ssl_;
  std::string received_;
  bool closed_ = false;
};

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

StationConfig FastStation() {
  StationConfig config;
  config.paced = false;
  return config;
}

TEST(TlsTestServer, ClientTrustingItsCertificateGetsTheStationsStream) {
  TestStation station(FastStation());
  TlsTestServer server(station.port());
  EXPECT_EQ(server.url(), "https://127.0.0.1:" + std::to_string(server.port()) + "/stream");
  ASSERT_TRUE(server.certificate_pem().starts_with("-----BEGIN CERTIFICATE-----\n"));

  TlsClient client(server.port(), &server.certificate_pem());
  ASSERT_TRUE(client.handshake()) << ERR_error_string(ERR_get_error(), nullptr);
  EXPECT_EQ(client.verify_result(), X509_V_OK);
  ASSERT_TRUE(client.send("GET /stream HTTP/1.0\r\nHost: 127.0.0.1\r\nIcy-MetaData: 1\r\n\r\n"));
  // Leaves room for the head and the metadata beside the 30000 audio bytes wanted below. That much
  // audio spans three full intervals of 8192 (24576 bytes), so the split has to remove several
  // metadata blocks correctly.
  const std::string& received = client.read_at_least(40000);
  const size_t head_end = received.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  // The four bytes of the blank line stay with the head, so the body begins exactly at the first
  // audio byte and the metadata interval counts from there.
  const ResponseHead head = ParseResponseHead(std::string_view(received).substr(0, head_end + 4));
  EXPECT_EQ(head.status_line, "ICY 200 OK");
  EXPECT_EQ(head.value("icy-metaint"), "8192");

  const IcyBody body = SplitIcyBody(std::string_view(received).substr(head_end + 4), 8192);
  ASSERT_GE(body.audio.size(), 30000u);
  const std::string loop = AsString(station.encoded_loop());
  // Compares as many bytes as the audio has, so the loop must be at least that long.
  EXPECT_TRUE(std::equal(body.audio.begin(), body.audio.end(), loop.begin()));
  EXPECT_EQ(StreamTitleOf(body.blocks.at(0).payload), StationConfig{}.titles[0]);
  EXPECT_EQ(server.handshakes(), 1);
  ASSERT_EQ(station.received_requests().size(), 1u);
  EXPECT_TRUE(station.received_requests()[0].starts_with("GET /stream HTTP/1.0\r\n"));
}

TEST(TlsTestServer, EndsTheTlsSessionWhenTheStationCloses) {
  StationConfig config = FastStation();
  config.fault = Fault::NotFound;
  TestStation station(config);
  TlsTestServer server(station.port());
  TlsClient client(server.port(), &server.certificate_pem());
  ASSERT_TRUE(client.handshake());
  ASSERT_TRUE(client.send("GET /stream HTTP/1.0\r\n\r\n"));
  // Asks for far more than an error page holds, so the read ends only when the session does.
  const std::string& received = client.read_at_least(1'000'000);
  EXPECT_TRUE(client.closed());
  EXPECT_TRUE(received.starts_with("HTTP/1.0 404 Not Found\r\n")) << received;
  EXPECT_NE(received.find("</html>"), std::string::npos);
}

TEST(TlsTestServer, IsRefusedByTheSystemsAuthoritiesBeforeTheStationHearsAnything) {
  TestStation station(FastStation());
  TlsTestServer server(station.port());
  TlsClient client(server.port(), nullptr);
  EXPECT_FALSE(client.handshake());
  // The leaf is its own issuer and is not in the trust store, which gives this error rather than
  // one about a missing issuer.
  EXPECT_EQ(client.verify_result(), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
  // Needs no waiting: the server counts a connection before starting the thread that sends the
  // certificate, and the client has already judged that certificate.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.handshakes(), 0);
  // RelayTls connects to the station only after SSL_accept succeeds, which it cannot do once the
  // client has given up.
  EXPECT_EQ(station.connections(), 0);
}

TEST(TlsTestServer, EachServerHasItsOwnCertificate) {
  TestStation station(FastStation());
  TlsTestServer first(station.port());
  TlsTestServer second(station.port());
  EXPECT_NE(first.certificate_pem(), second.certificate_pem());
  // One server's certificate does not vouch for the other.
  TlsClient client(second.port(), &first.certificate_pem());
  EXPECT_FALSE(client.handshake());
  EXPECT_EQ(second.handshakes(), 0);
}

TEST(TlsTestServer, StopsPromptlyWithClientsStreamingSilentOrMidHandshake) {
  StationConfig config;  // paced: the stream never ends by itself
  TestStation station(config);
  auto server = std::make_unique<TlsTestServer>(station.port());
  TlsClient streaming(server->port(), &server->certificate_pem());
  ASSERT_TRUE(streaming.handshake());
  ASSERT_TRUE(streaming.send("GET /stream HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n"));
  // Data arriving proves that the relay is under way before the server is stopped.
  streaming.read_at_least(1000);
  TlsClient silent(server->port(), &server->certificate_pem());
  ASSERT_TRUE(silent.handshake());
  LoopbackClient mid_handshake(server->port());  // TCP only: never says hello
  // Three bytes are less than a record header, so SSL_accept keeps asking for more and the worker
  // stays in its handshake loop.
  mid_handshake.send_raw("\x16\x03\x01");        // the start of a record, then nothing
  // The other two clients were counted before their handshakes could finish, but nothing tells
  // this one that it has been accepted. The wait is at most 500 × 10 ms, about 5 s.
  for (int tries = 0; tries < 500 && server->connections() < 3; ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(server->connections(), 3);

  const auto asked = std::chrono::steady_clock::now();
  // Runs the destructor, which returns only after the accept thread and all three connection
  // threads have been joined.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, kPatience);
  // The target is out of reach on purpose: the call drains what was already on its way, then stops
  // at the end of the connection.
  streaming.read_at_least(100'000'000);
  EXPECT_TRUE(streaming.closed());
  EXPECT_TRUE(mid_handshake.read_to_close(kPatience));
}

}  // namespace
}  // namespace sonavire::test
