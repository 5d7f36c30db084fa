/*
 * Sends raw requests over a blocking loopback socket and gathers the answer against deadlines,
 * then takes the gathered bytes apart. Every read goes through read_once, which polls, receives
 * once and files the bytes under the head until its blank line has come, and under the body from
 * then on. The public read methods differ only in the condition that ends their loop, so they can
 * be called one after another on the same connection. The parsing functions keep no state and work
 * on whole strings, cut short or not.
 */
#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "http_request.h"

namespace sonavire::test {

namespace {

using Clock = std::chrono::steady_clock;

// A carriage return is stripped at the end only; spaces and tabs go at both ends.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

LoopbackClient::LoopbackClient(uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (!socket_.valid()) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
  }
}

void LoopbackClient::send_request(std::string_view target, bool icy_metadata) {
  std::string request = "GET ";
  request += target;
  request += " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: loopback-client\r\n";
  if (icy_metadata) request += "Icy-MetaData: 1\r\n";
  request += "\r\n";
  send_raw(request);
}

void LoopbackClient::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, which is thrown
    // below; without it SIGPIPE would end the whole test program.
    const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    }
    // send may take only part of the bytes, so the loop goes on with what is left.
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

bool LoopbackClient::read_once(Duration timeout) {
  if (closed_ || !socket_.valid()) return false;
  // Rounds up: with 0.4 ms left, rounding down would make poll return at once and the caller's
  // loop spin until its deadline.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  pollfd entry{socket_.get(), POLLIN, 0};
  // The deadline can pass between the caller's check and this call, and a negative timeout would
  // make poll wait without limit.
  const int ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(milliseconds, 0)));
  // True means only that the connection may still bring more, not that bytes came. Callers check
  // their own deadline and buffers.
  if (ready <= 0) return true;
  char buffer[65536];
  const ssize_t received = ::recv(socket_.get(), buffer, sizeof buffer, 0);
  if (received <= 0) {
    if (received < 0 && errno == EINTR) return true;
    // Both an orderly end (0) and a receive error count as closed; `reset_` tells a reset from the
    // others. Later calls return false without touching the socket.
    closed_ = true;
    reset_ = received < 0 && errno == ECONNRESET;
    return false;
  }
  if (head_complete_) {
    body_.append(buffer, static_cast<size_t>(received));
  } else {
    head_.append(buffer, static_cast<size_t>(received));
    split_head();
  }
  return true;
}

void LoopbackClient::split_head() {
  // Searches the whole head each time, since the blank line may arrive split over two receives.
  // After "...\r\n\r" and then "\nabc", the head keeps its four closing bytes and "abc" starts the
  // body.
  const size_t end = head_.find("\r\n\r\n");
  if (end == std::string::npos) return;
  body_ = head_.substr(end + 4);
  head_.resize(end + 4);
  head_complete_ = true;
}

bool LoopbackClient::read_head(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!head_complete_ && Clock::now() < deadline && read_once(deadline - Clock::now())) {
  }
  return head_complete_;
}

void LoopbackClient::read_body(size_t bytes, Duration timeout) {
  // Taken before the head is read, so that waiting for the head uses up the same time allowance as
  // the body.
  const auto deadline = Clock::now() + timeout;
  if (!read_head(timeout)) return;
  while (body_.size() < bytes && Clock::now() < deadline && read_once(deadline - Clock::now())) {
  }
}

void LoopbackClient::read_for(Duration duration) {
  const auto deadline = Clock::now() + duration;
  while (Clock::now() < deadline && read_once(deadline - Clock::now())) {
  }
}

bool LoopbackClient::read_to_close(Duration timeout) {
  read_for(timeout);
  return closed_;
}

std::vector<std::string> ResponseHead::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& [header_name, value] : headers) {
    if (EqualsIgnoringCase(header_name, name)) found.push_back(value);
  }
  return found;
}

std::optional<std::string> ResponseHead::value(std::string_view name) const {
  auto found = values(name);
  if (found.empty()) return std::nullopt;
  return found.front();
}

ResponseHead ParseResponseHead(std::string_view head) {
  ResponseHead parsed;
  bool first_line = true;
  while (!head.empty()) {
    const size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    // A last line without its line end is still parsed, and the loop then stops.
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    if (first_line) {
      parsed.status_line = std::string(line);
      first_line = false;
      continue;
    }
    if (line.empty()) break;
    // Splits at the first colon, so a value may hold more of them, as a URL with a port does.
    // Lines without a colon are skipped.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    parsed.headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                                std::string(TrimBlanks(line.substr(colon + 1))));
  }
  return parsed;
}

IcyBody SplitIcyBody(std::string_view body, int64_t metaint) {
  IcyBody split;
  if (metaint <= 0) {
    split.audio = std::string(body);
    split.audio_after_last_block = static_cast<int64_t>(body.size());
    return split;
  }
  size_t position = 0;
  while (position < body.size()) {
    // `audio_after_last_block` doubles as the position within the current interval. With a metaint
    // of 4, "abcd", a length byte of 1, 16 payload bytes and "ef" give the audio "abcdef", one
    // block and a final count of 2.
    const size_t run =
        std::min<size_t>(body.size() - position, static_cast<size_t>(metaint - split.audio_after_last_block));
    split.audio.append(body.substr(position, run));
    position += run;
    split.audio_after_last_block += static_cast<int64_t>(run);
    // A body that ends right at a boundary has no length byte yet, so no block is recorded and the
    // count stays at `metaint`.
    if (split.audio_after_last_block < metaint || position >= body.size()) break;

    IcyBlock block;
    block.length_byte = static_cast<uint8_t>(body[position++]);
    const size_t wanted = block.length_byte * size_t{16};
    block.payload = std::string(body.substr(position, wanted));
    // Moves on by what arrived, not by what was announced, so a block cut short ends the loop.
    position += block.payload.size();
    block.complete = block.payload.size() == wanted;
    split.blocks.push_back(std::move(block));
    split.audio_after_last_block = 0;
  }
  return split;
}

std::optional<std::string> StreamTitleOf(std::string_view payload) {
  constexpr std::string_view kPrefix = "StreamTitle='";
  const size_t nul = payload.find('\0');
  if (nul != std::string_view::npos) payload = payload.substr(0, nul);
  const size_t start = payload.find(kPrefix);
  if (start == std::string_view::npos) return std::nullopt;
  // The last "';" ends the title, so "StreamTitle='It's';" gives "It's". In "StreamTitle=';" the
  // only match sits at 12, inside the 13-byte prefix, and is turned down.
  const size_t end = payload.rfind("';");
  if (end == std::string_view::npos || end < start + kPrefix.size()) return std::nullopt;
  return std::string(payload.substr(start + kPrefix.size(), end - start - kPrefix.size()));
}

Dechunked Dechunk(std::string_view body) {
  Dechunked result;
  while (true) {
    const size_t line_end = body.find("\r\n");
    if (line_end == std::string_view::npos) return result;
    const std::string size_text(body.substr(0, line_end));
    char* parsed_end = nullptr;
    const unsigned long long size = std::strtoull(size_text.c_str(), &parsed_end, 16);
    // The size must fill the whole line: an empty one, or one with a chunk extension, counts as
    // malformed.
    if (size_text.empty() || parsed_end != size_text.c_str() + size_text.size()) {
      result.well_formed = false;
      return result;
    }
    // "5\r\nhello\r\n" needs 1 + 2 + 5 + 2 = 10 bytes. With fewer, the chunk is left out and
    // `well_formed` stays true.
    if (body.size() < line_end + 2 + size + 2) return result;  // incomplete chunk
    if (body.substr(line_end + 2 + size, 2) != "\r\n") {
      result.well_formed = false;
      return result;
    }
    if (size == 0) return result;
    result.data.append(body.substr(line_end + 2, size));
    result.sizes.push_back(size);
    body.remove_prefix(line_end + 2 + size + 2);
  }
}

}  // namespace sonavire::test
