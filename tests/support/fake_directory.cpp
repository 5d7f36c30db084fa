/*
 * Runs a small HTTP server on loopback: an accept thread hands each connection to a thread of its
 * own, which reads one request, logs it and then answers from the station list or with the fault
 * in force. Control goes from AcceptLoop to Serve and, unless the fault replaces the answer, on to
 * AnswerTo; the head and body then go out together and the sending side is closed. The station
 * list, fault, delay, log and connection threads are shared under one mutex, while the stop signal
 * cuts waits short. Shutting down needs its order kept: request the stop, join the accept thread,
 * then join the connection threads.
 */
#include "fake_directory.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "http_request.h"
#include "loopback_listener.h"
#include "socket_io.h"
#include "stop_signal.h"
#include "unique_fd.h"

namespace sonavire::test {
namespace {

using Clock = std::chrono::steady_clock;

// Tested before each read while the head is still incomplete, so the buffer may pass this by one
// read before the request is given up.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;
constexpr std::chrono::seconds kReadTimeout{5};
// With the two brackets around it the body is 9437186 bytes, more than 1 MiB above the 8 MiB
// (8388608) that the tests compare against.
constexpr size_t kHugeBytes = 9 * 1024 * 1024;

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, 0xC3 would be -61 and pass for a control byte in the test below; the
    // unsigned copy prevents that.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      // Backslash, u, four hex digits and the terminating NUL need 7 bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

// ASCII only and independent of the locale, so the bytes of a UTF-8 letter are left alone and
// accented capitals do not match their small forms.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  return lower;
}

// An empty part is found at position 0 of any text, so a filter given as "name=" lets every
// station through.
bool Contains(std::string_view text, std::string_view part) {
  return LowerCase(text).find(LowerCase(part)) != std::string::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes '+' and %XX, as in "caf%C3%A9+x". A '%' without two hex digits after it is kept as it
// stands, so "100%" comes back unchanged.
std::string FormDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      // Skips the two digits; the loop's own step then moves past the last of them.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of key in a query string or form body, decoded; nullopt when absent.
std::optional<std::string> FormValue(std::string_view form, std::string_view key) {
  // Pairs are split at '&' and '=' before decoding, so an encoded %26 or %3D stays inside its
  // value. The first pair with the key wins, and a key without '=' counts as present but empty.
  while (!form.empty()) {
    const size_t amp = form.find('&');
    const std::string_view pair = form.substr(0, amp);
    const size_t eq = pair.find('=');
    if (FormDecode(pair.substr(0, eq)) == key)
      return eq == std::string_view::npos ? std::string() : FormDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    form.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Accepts plain digits only: a sign, a space, an empty text or more than 9 digits gives the
// fallback. Nine digits reach at most 999999999, which fits an int, and no parsed result is
// negative, so callers can cast it to size_t.
int NumberOr(const std::optional<std::string>& text, int fallback) {
  if (!text || text->empty() || text->size() > 9) return fallback;
  int value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Without a length the end of the connection marks the end of the body, which is why Serve must
// close its sending side.
struct Answer {
  int status = 200;
  std::string body;
  bool with_length = true;
};

// Only 200 and 404 have their own reason phrase; any other status is labelled as unavailable, so a
// new status needs a branch here.
std::string ResponseHead(const Answer& answer) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) +
                     (answer.status == 200   ? " OK"
                      : answer.status == 404 ? " Not Found"
                                             : " Service Unavailable") +
                     "\r\nContent-Type: application/json\r\nConnection: close\r\n";
  if (answer.with_length) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  return head + "\r\n";
}

}  // namespace

// The votes fall from 4210 to 311, so this list is already in the order a search answers. Tests
// count on the details: two stations have a jazz tag, but only one has jazz in its name.
std::vector<DirectoryEntry> SampleStations(const std::string& stream_base) {
  return {
      {"96062a7b-0601-11e8-ae97-52543be04c81", "Sonavire Test Tones", stream_base + "/listen",
       stream_base + "/stream", "test,tones,sine", "The Netherlands", "NL", "dutch", "MP3", 128, 4210, 917},
      {"960e57c5-0601-11e8-ae97-52543be04c81", "Jazz Loft Radio", stream_base + "/jazz", "",
       "jazz,smooth jazz,lounge", "Germany", "DE", "german", "AAC", 96, 1532, 88},
      {"9617a958-0601-11e8-ae97-52543be04c81", "Radio Caf\xC3\xA9 Paris", stream_base + "/cafe", "",
       "chanson,jazz", "France", "FR", "french", "MP3", 192, 870, 41},
      {"961fd9c1-0601-11e8-ae97-52543be04c81", "Nordic Classical", stream_base + "/classical", "",
       "classical", "Sweden", "SE", "swedish", "OGG", 0, 311, 9},
  };
}

// The members write their own trailing comma, so the object has to end with the literal below,
// which has none. Values that DirectoryEntry doesn't hold are the same for every station.
std::string StationsJson(const std::vector<DirectoryEntry>& stations) {
  std::string out = "[";
  bool first = true;
  for (const DirectoryEntry& s : stations) {
    if (!first) out += ",";
    first = false;
    const auto text = [&out](std::string_view key, std::string_view value, bool last = false) {
      AppendJsonString(out, key);
      out += ':';
      AppendJsonString(out, value);
      if (!last) out += ',';
    };
    const auto number = [&out](std::string_view key, long long value) {
      AppendJsonString(out, key);
      out += ':' + std::to_string(value) + ',';
    };
    out += '{';
    text("changeuuid", "610cafba-71d8-40fc-bf68-1456ec973b9d");
    text("stationuuid", s.stationuuid);
    text("serveruuid", "");
    text("name", s.name);
    text("url", s.url);
    text("url_resolved", s.url_resolved);
    text("homepage", "http://127.0.0.1/");
    text("favicon", "");
    text("tags", s.tags);
    text("country", s.country);
    text("countrycode", s.countrycode);
    text("iso_3166_2", "");
    text("state", "");
    text("language", s.language);
    text("languagecodes", "");
    number("votes", s.votes);
    text("lastchangetime", "2024-03-02 10:41:16");
    text("lastchangetime_iso8601", "2024-03-02T10:41:16Z");
    text("codec", s.codec);
    number("bitrate", s.bitrate);
    number("hls", 0);
    number("lastcheckok", 1);
    text("lastchecktime", "2024-05-20 07:12:40");
    text("lastchecktime_iso8601", "2024-05-20T07:12:40Z");
    text("lastcheckoktime", "2024-05-20 07:12:40");
    text("lastcheckoktime_iso8601", "2024-05-20T07:12:40Z");
    text("lastlocalchecktime", "2024-05-20 01:20:03");
    text("lastlocalchecktime_iso8601", "2024-05-20T01:20:03Z");
    text("clicktimestamp", "2024-05-20 09:03:55");
    text("clicktimestamp_iso8601", "2024-05-20T09:03:55Z");
    number("clickcount", s.clickcount);
    number("clicktrend", 2);
    number("ssl_error", 0);
    out += "\"geo_lat\":null,\"geo_long\":null,\"has_extended_info\":false}";
  }
  return out + "]";
}

struct FakeDirectory::Impl {
  mutable std::mutex mutex;  // guards everything below it up to threads
  std::vector<DirectoryEntry> stations;
  DirectoryFault fault = DirectoryFault::kNone;
  std::chrono::milliseconds slow_delay{5000};
  std::vector<DirectoryRequest> log;
  std::list<std::thread> connections;

  StopSignal stop;
  // The listener and port are set before the accept thread starts and not changed afterwards, so
  // they are read without the mutex.
  UniqueFd listener;
  uint16_t port = 0;
  std::thread accept_thread;

  void AcceptLoop();
  void Serve(UniqueFd socket);
  Answer AnswerTo(const DirectoryRequest& request);
};

// Polls in short slices instead of blocking in accept, so a requested stop is noticed after at
// most about one slice. A timeout, a failed poll and a failed accept all just lead to the next
// round.
void FakeDirectory::Impl::AcceptLoop() {
  while (!stop.stop_requested()) {
    pollfd entry{listener.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
    UniqueFd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket.valid()) continue;
    std::lock_guard lock(mutex);
    // The lambda is mutable because it moves the socket out of its own capture. Finished threads
    // stay in the list until the destructor joins them.
    connections.emplace_back([this, socket = std::move(socket)]() mutable { Serve(std::move(socket)); });
  }
}

// Handles one request from first byte to close. A head that is too long or can't be parsed, a body
// announced above kMaxBody, or a read that yields no data ends the connection without an answer or
// a log entry.
void FakeDirectory::Impl::Serve(UniqueFd socket) {
  std::string received;
  std::optional<size_t> head_length;
  // One deadline covers head and body together, so a client sending in small pieces gets no extra
  // time.
  const auto deadline = Clock::now() + kReadTimeout;
  while (!(head_length = RequestHeadLength(received))) {
    if (received.size() > kMaxHead) return;
    if (ReadSome(socket.get(), received, stop, 65536, deadline) != ReadOutcome::Data) return;
  }
  const std::optional<HttpRequest> head =
      ParseRequestHead(std::string_view(received).substr(0, *head_length));
  if (!head) return;
  // The read that completed the head may already have brought the start of the body.
  std::string body = received.substr(*head_length);
  size_t length = 0;
  if (const auto field = head->header("Content-Length"))
    length = static_cast<size_t>(NumberOr(std::string(*field), 0));
  if (length > kMaxBody) return;
  while (body.size() < length)
    if (ReadSome(socket.get(), body, stop, length - body.size(), deadline) != ReadOutcome::Data) return;
  // The body holds at least length bytes here, so this can only cut off what was sent beyond the
  // announced length. A missing or unreadable Content-Length counts as 0 and leaves the body
  // empty.
  body.resize(length);

  DirectoryRequest request{head->method, std::string(head->path()), std::string(head->query()),
                           std::string(head->header("User-Agent").value_or("")), body};
  DirectoryFault fault;
  std::chrono::milliseconds delay;
  {
    // The fault and delay are copied so the answer is prepared without the lock; a later SetFault
    // doesn't affect this request. Logging comes before answering, so a client that has its
    // response will find the request in the log, faults included.
    std::lock_guard lock(mutex);
    log.push_back(request);
    fault = this->fault;
    delay = slow_delay;
  }
  Answer answer;
  switch (fault) {
    case DirectoryFault::kUnavailable:
      answer = {503, "<html><body>503 Service Unavailable</body></html>"};
      break;
    case DirectoryFault::kNotJson:
      answer = {200, "<html><head><title>Maintenance</title></head><body>Back soon</body></html>"};
      break;
    case DirectoryFault::kHuge:
      // The body is still valid JSON, an empty array padded with spaces; its size and the absent
      // length are what make it a fault.
      answer = {200, "[" + std::string(kHugeBytes, ' ') + "]", false};
      break;
    case DirectoryFault::kSlow:
      // The wait runs without the mutex, so other requests and setters go on meanwhile. When the
      // stop comes first, the connection ends unanswered.
      if (stop.wait_for(delay)) return;
      answer = AnswerTo(request);
      break;
    case DirectoryFault::kNone:
      answer = AnswerTo(request);
      break;
  }
  if (!SendAll(socket.get(), ResponseHead(answer) + answer.body, stop)) return;
  ::shutdown(socket.get(), SHUT_WR);
  // Reads on after the half-close because closing a TCP socket with unread input can send a reset,
  // which may cost the client the end of its answer. This lasts one second at most.
  std::string discarded;
  const auto linger = Clock::now() + std::chrono::seconds(1);
  while (ReadSome(socket.get(), discarded, stop, 4096, linger) == ReadOutcome::Data) discarded.clear();
}

// Holds the mutex throughout, since it reads the station list and may change a click count. The
// mutex isn't recursive, so callers must not hold it.
Answer FakeDirectory::Impl::AnswerTo(const DirectoryRequest& request) {
  std::lock_guard lock(mutex);
  const bool top = request.method == "GET" && request.path == "/json/stations/topvote";
  if (top || (request.method == "GET" && request.path == "/json/stations/search")) {
    const std::string& q = request.query;
    const std::string none = top ? "" : q;  // the top list takes no filters
    const std::optional<std::string> name = FormValue(none, "name"), tag = FormValue(none, "tag"),
                                     code = FormValue(none, "countrycode"),
                                     language = FormValue(none, "language");
    std::vector<DirectoryEntry> found;
    // The filters present must all match; an absent one is skipped.
    for (const DirectoryEntry& s : stations) {
      if (name && !Contains(s.name, *name)) continue;
      if (tag && !Contains(s.tags, *tag)) continue;
      if (code && LowerCase(s.countrycode) != LowerCase(*code)) continue;
      if (language && LowerCase(s.language) != LowerCase(*language)) continue;
      found.push_back(s);
    }
    // A stable sort keeps stations with equal votes in list order, so successive pages neither
    // repeat nor miss one while the list is unchanged.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.votes > b.votes; });
    const size_t offset = static_cast<size_t>(NumberOr(FormValue(q, "offset"), 0));
    const size_t limit = static_cast<size_t>(NumberOr(FormValue(q, "limit"), 100000));
    std::vector<DirectoryEntry> page;
    // With four matches, offset=1 and limit=2 give the second and third. An offset past the end,
    // or a limit of 0, gives an empty array rather than an error.
    for (size_t i = offset; i < found.size() && page.size() < limit; ++i) page.push_back(found[i]);
    return {200, StationsJson(page)};
  }
  if (request.method == "POST" && request.path == "/json/stations/byuuid") {
    const std::string ids = FormValue(request.body, "uuids").value_or("");
    std::vector<DirectoryEntry> found;
    size_t from = 0;
    // The bound includes ids.size() so that the last id is handled too. For "a,b" the steps start
    // at 0 and 2; then the missing comma is taken as position 3, from becomes 4 and the loop ends.
    // Results follow the order of the ids, and a repeated id repeats its station.
    while (from <= ids.size()) {
      const size_t comma = std::min(ids.find(',', from), ids.size());
      const std::string id = ids.substr(from, comma - from);
      for (const DirectoryEntry& s : stations)
        if (!id.empty() && s.stationuuid == id) found.push_back(s);
      from = comma + 1;
    }
    return {200, StationsJson(found)};
  }
  constexpr std::string_view kClick = "/json/url/";
  if (request.method == "GET" && request.path.rfind(kClick, 0) == 0) {
    const std::string id = request.path.substr(kClick.size());
    for (DirectoryEntry& s : stations) {
      if (s.stationuuid != id) continue;
      // Changes the stored entry itself, so later searches and Stations() show the new count.
      ++s.clickcount;
      std::string body = "{\"ok\":true,\"message\":\"retrieved station url\",\"stationuuid\":";
      AppendJsonString(body, s.stationuuid);
      body += ",\"name\":";
      AppendJsonString(body, s.name);
      body += ",\"url\":";
      AppendJsonString(body, s.url_resolved.empty() ? s.url : s.url_resolved);
      return {200, body + "}"};
    }
    return {404, "{\"ok\":false,\"message\":\"station not found\"}"};
  }
  return {404, "{\"ok\":false,\"message\":\"not found\"}"};
}

// The socket is listening before the thread starts, so a client can connect as soon as the
// constructor returns. The thread keeps a plain pointer to Impl, which stays valid because the
// destructor joins it before impl_ is released.
FakeDirectory::FakeDirectory(std::vector<DirectoryEntry> stations) : impl_(std::make_unique<Impl>()) {
  impl_->stations = std::move(stations);
  impl_->listener = ListenOnLoopback(0);
  impl_->port = BoundPort(impl_->listener.get());
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->AcceptLoop(); });
}

// Joining the accept thread first ensures that no connection is added after the list has been
// taken.
FakeDirectory::~FakeDirectory() {
  impl_->stop.request_stop();
  impl_->accept_thread.join();
  std::list<std::thread> connections;
  {
    std::lock_guard lock(impl_->mutex);
    // The threads are moved out and joined without the lock, because a connection may still need
    // the mutex to finish; joining under it could deadlock.
    connections.swap(impl_->connections);
  }
  for (std::thread& connection : connections) connection.join();
}

void FakeDirectory::SetFault(DirectoryFault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->fault = fault;
}

void FakeDirectory::SetSlowDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->slow_delay = delay;
}

void FakeDirectory::SetStations(std::vector<DirectoryEntry> stations) {
  std::lock_guard lock(impl_->mutex);
  impl_->stations = std::move(stations);
}

// Returns a copy, so the caller's list doesn't follow later clicks; call again to see a new count.
std::vector<DirectoryEntry> FakeDirectory::Stations() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stations;
}

std::string FakeDirectory::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<DirectoryRequest> FakeDirectory::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

// requests() returns a copy of the log, so moving entries out of it leaves the log itself whole.
std::vector<DirectoryRequest> FakeDirectory::requests_to(const std::string& prefix) const {
  std::vector<DirectoryRequest> matching;
  for (DirectoryRequest& request : requests())
    if (request.path.rfind(prefix, 0) == 0) matching.push_back(std::move(request));
  return matching;
}

}  // namespace sonavire::test
