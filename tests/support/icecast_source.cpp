/*
 * Plays the part of a live encoder towards an Icecast server. Start connects and completes the PUT
 * request on the caller's thread, then hands the first encoder to a new thread running Stream,
 * which encodes, paces and sends until it is stopped or the connection fails. The two threads meet
 * in the stop signal and two atomics, ended_ and seconds_sent_. Stop must come between two Starts,
 * even when the stream has ended by itself.
 */
#include "icecast_source.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec_traits.h"
#include "icecast_server.h"
#include "socket_io.h"

namespace sonavire::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string Base64(std::string_view text) {
  // Four characters for each three bytes begun, plus one for the NUL that EVP_EncodeBlock writes
  // and does not count. "source:" and a 24-digit password are 31 bytes: 44 characters in a buffer
  // of 45.
  std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  encoded.resize(static_cast<size_t>(length));
  return encoded;
}

UniqueFd ConnectLoopback(uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!socket.valid() ||
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error(std::string("icecast source: connect: ") + std::strerror(errno));
  return socket;
}

}  // namespace

IcecastSource::IcecastSource(uint16_t port, Options options) : port_(port), options_(std::move(options)) {}

IcecastSource::~IcecastSource() { Stop(); }

void IcecastSource::Start() {
  // A thread that has finished stays joinable until Stop joins it, so this also throws after a
  // stream that ended by itself.
  if (thread_.joinable()) throw std::logic_error("icecast source: started twice");
  // Made before connecting, so an encoder that cannot be built fails here without the server
  // seeing a source.
  auto encoder = SongEncoder(0);
  // A new signal for each run, so the last Stop's request does not carry over.
  stop_ = std::make_unique<StopSignal>();
  socket_ = ConnectLoopback(port_);
  const std::string request = "PUT " + options_.mount + " HTTP/1.1\r\n" +
                              "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n" + "Authorization: Basic " +
                              Base64(std::string(IcecastServer::kSourceUser) + ":" + options_.password) +
                              "\r\n" + "User-Agent: sonavire-test-source\r\n" +
                              "Content-Type: " + std::string(TraitsOf(options_.tone.codec).content_type) +
                              "\r\n" + "Ice-Name: " + options_.name + "\r\n" + "Ice-Public: 0\r\n" + "\r\n";
  if (!SendAll(socket_.get(), request, *stop_))
    throw std::runtime_error("icecast source: the request was not taken");
  // The server answers once it has taken the mount.
  std::string head;
  // One deadline for all the reads: an answer arriving in pieces gets no extra time.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (ReadSome(socket_.get(), head, *stop_, 4096, deadline) != ReadOutcome::Data)
      throw std::runtime_error("icecast source: no answer to the request (" + head + ")");
  }
  const std::string status_line = head.substr(0, head.find("\r\n"));
  const size_t space = status_line.find(' ');
  // Looks at the first digit of the status: "HTTP/1.1 200 OK" passes, "HTTP/1.1 403 Forbidden" is
  // refused.
  if (space == std::string::npos || status_line.compare(space + 1, 1, "2") != 0)
    throw std::runtime_error("icecast source: refused: " + status_line);
  ended_ = false;
  seconds_sent_ = 0;
  // The lambda is mutable so that it can move the encoder out of its capture and into Stream.
  thread_ = std::thread([this, encoder = std::move(encoder)]() mutable { Stream(std::move(encoder)); });
}

void IcecastSource::Stop() noexcept {
  // The order matters: the request wakes Stream, the join waits for it, and only then is the
  // socket closed, so Stream never writes to a closed descriptor. stop_ is null before the first
  // Start.
  if (stop_) stop_->request_stop();
  if (thread_.joinable()) thread_.join();
  socket_.reset();  // the encoder is gone: the server ends the mount
}

// Called by Start for song 0 and by the streaming thread for later ones, reading options_ without
// a lock. Serials start at 1 and titles cycle: with three titles, song 4 has serial 5 and
// titles[1].
std::unique_ptr<ToneEncoder> IcecastSource::SongEncoder(size_t index) const {
  ToneParameters tone = options_.tone;
  if (options_.song_seconds > 0) {
    tone.serial = static_cast<uint32_t>(index + 1);
    if (!options_.titles.empty())
      tone.comments = {{"TITLE", options_.titles[index % options_.titles.size()]}};
  }
  return std::make_unique<ToneEncoder>(tone);
}

void IcecastSource::Stream(std::unique_ptr<ToneEncoder> encoder) noexcept {
  try {
    const Clock::time_point started = Clock::now();
    std::vector<uint8_t> bytes;
    size_t song = 0;
    double songs_before = 0.0;  // seconds of the songs ended
    while (!stop_->stop_requested()) {
      // Ahead of real time by the lead, no more.
      const double due =
          std::chrono::duration<double>(Clock::now() - started).count() + options_.lead_seconds;
      // With a lead of 1 s, 2.0 s after the start 3.0 s are due; if 3.2 s are sent, it waits 0.2
      // s. A stop request ends the wait early.
      if (seconds_sent_.load() > due) {
        if (stop_->wait_for(std::chrono::duration<double>(seconds_sent_.load() - due))) break;
        continue;
      }
      bytes.clear();
      // produce's result is taken as the current encoder's running total, so the songs before it
      // are added each time.
      double seconds = songs_before + encoder->produce(bytes);
      if (options_.song_seconds > 0 && seconds - songs_before >= options_.song_seconds) {
        // The song ends here, and the next begins a stream of its own.
        encoder->finish(bytes);
        // The song's real length is carried over, not song_seconds: one that ends at 10.02 s
        // starts the next at 10.02, and the pacing stays continuous.
        songs_before = seconds;
        encoder = SongEncoder(++song);
      }
      if (!bytes.empty() &&
          !SendAll(socket_.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   *stop_))
        break;  // the server let go, or Stop
      // Set only after SendAll succeeds, so audio that was not sent is not counted.
      seconds_sent_ = seconds;
    }
  } catch (...) {
    // An encoder failure ends the stream, as the server sees it.
  }
  // Reached on every way out of the loop, so running() turns false even before Stop joins the
  // thread.
  ended_ = true;
}

}  // namespace sonavire::test
