#pragma once
// A loopback stand-in for the community station directory: its search, by-id and
// play-count endpoints, answering JSON of the real service's shape from a list of
// stations held here. Every request is logged (method, path, query, User-Agent, body), and
// a fault can be switched on for all answers: 503, slow (an answer held back longer than
// a client waits), not JSON, or huge (more than 8 MiB, sent without a length).
//
//   GET  /json/stations/search?name=&tag=&countrycode=&language=&limit=&offset=
//        (name and tag: parts of the station's, ASCII case ignored; countrycode and
//        language: equal, case ignored), most votes first, then limit from offset
//   GET  /json/stations/topvote?limit=&offset=: every station, most votes first, then
//        limit from offset
//   POST /json/stations/byuuid with the form body uuids=<id>,<id>: those stations
//   GET  /json/url/<id>: the play count (the station's clickcount goes up by one)
//   anything else: 404
//
// Threads: one accept thread and one per connection, joined by the destructor within a
// fraction of a second, a slow answer included. Each connection answers one request and
// closes. Every member may be called from any thread; one mutex guards the state.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sonavire::test {

struct DirectoryEntry {
  std::string stationuuid;
  std::string name;
  std::string url;
  std::string url_resolved;
  std::string tags;
  std::string country;
  std::string countrycode;
  std::string language;
  std::string codec;
  int bitrate = 0;
  int votes = 0;
  int clickcount = 0;
};

enum class DirectoryFault { kNone, kUnavailable, kSlow, kNotJson, kHuge };

struct DirectoryRequest {
  std::string method;
  std::string path;
  std::string query;       // as sent, without the '?'
  std::string user_agent;  // empty when none was sent
  std::string body;
};

// A few stations of the shapes the directory lists; every URL on stream_base (a test
// station's base URL, "http://127.0.0.1:port"), the first one with url_resolved set.
std::vector<DirectoryEntry> SampleStations(const std::string& stream_base);

// The JSON the directory sends for these stations: every field it has for a station, in
// its order, numbers as numbers.
std::string StationsJson(const std::vector<DirectoryEntry>& stations);

class FakeDirectory {
 public:
  // Listens on a free loopback port before it returns; throws std::runtime_error when it
  // cannot.
  explicit FakeDirectory(std::vector<DirectoryEntry> stations);
  ~FakeDirectory();
  FakeDirectory(const FakeDirectory&) = delete;
  FakeDirectory& operator=(const FakeDirectory&) = delete;

  void SetFault(DirectoryFault fault);
  // How long a slow answer is held back (default 5 s).
  void SetSlowDelay(std::chrono::milliseconds delay);
  void SetStations(std::vector<DirectoryEntry> stations);
  std::vector<DirectoryEntry> Stations() const;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  std::vector<DirectoryRequest> requests() const;
  // Requests whose path starts with prefix.
  std::vector<DirectoryRequest> requests_to(const std::string& prefix) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavire::test
