#pragma once
// The client of the community station directory, over QtNetwork: searches, refreshes of
// saved stations and the play counts the service asks clients to send.
//
// Servers: a fixed list of base URLs (from the settings or the environment, see
// directory_servers.h), tried in its order; otherwise the addresses of
// all.api.radio-browser.info, each named by its reverse lookup (the name its certificate
// is for), in a shuffled order. A request goes to the server that answered last and, on
// failure (no connection, no whole answer within the timeout, a 5xx status, an answer too
// large or unreadable), moves on to the next, each server once; the server it moved to
// is the one the next request tries first. A 4xx answer moves on to none. TLS
// certificates are always verified.
//
// Every request carries the User-Agent "Sonavire/<version>". Answers are read up to
// kMaxAnswerBytes; a larger one is cut off and fails.
//
// Threads: the thread that made the object (the UI thread), and only it. Nothing waits:
// each call returns at once and its outcome comes later as a call of its handler, on
// that thread, from the event loop. Handlers may start and cancel requests; they must
// not destroy the client. Destroying the client aborts what is under way and calls no
// handler. Nothing throws but std::bad_alloc.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "directory/requests.h"
#include "directory/station.h"

class QNetworkAccessManager;

namespace sonavire::directory {

// The messages of the failures a user sees.
inline constexpr std::string_view kUnreachableMessage = "The station directory cannot be reached.";
inline constexpr std::string_view kTimeoutMessage = "The station directory did not answer in time.";
inline constexpr std::string_view kTooLargeMessage =
    "The station directory's answer is larger than 8 MiB; it was not read.";
// "The station directory is out of order (HTTP 503)."
std::string ServerErrorMessage(int status);
// "The station directory refused the request (HTTP 404)."
std::string RefusedMessage(int status);
// "The station directory's answer cannot be read: <why>."
std::string UnreadableMessage(std::string_view why);

// The version this program was built as: "Sonavire/0.1.0".
std::string UserAgent();

struct DirectoryAnswer {
  std::vector<DirectoryStation> stations;
  std::string error;  // empty on success; else one of the messages above
  // Elements of the answer's list left out (StationList::left_out): no station, or none
  // with an address to play. They count toward a page all the same.
  size_t left_out = 0;
  // Whether the stations' URLs may lead to addresses that are not public (the listener's
  // own machine and network): the server that answered is not public itself
  // (ServerLinksMayReachPrivate). For the directory on the internet, no.
  bool links_may_reach_private = false;
};

// Whether the URLs a directory server at base_url gives may lead to addresses that are
// not public: its host is a loopback, link-local, private or unspecified address, or
// "localhost" (a server of the listener's own, or a test's). A host name counts as
// public, as the directory's own servers are.
bool ServerLinksMayReachPrivate(std::string_view base_url);

class DirectoryClient : public QObject {
  Q_OBJECT
 public:
  struct Options {
    // Base URLs ("https://host" or "http://127.0.0.1:port"), tried in this order; empty:
    // found from discovery_host.
    std::vector<std::string> servers;
    std::string discovery_host = "all.api.radio-browser.info";
    // For each server tried: from the request's start to the whole answer.
    std::chrono::milliseconds timeout{3000};
  };

  using RequestId = uint64_t;
  using AnswerHandler = std::function<void(const DirectoryAnswer&)>;

  explicit DirectoryClient(Options options, QObject* parent = nullptr);
  ~DirectoryClient() override;

  // GET SearchTarget(query); done gets the page of stations or the failure.
  RequestId Search(const SearchQuery& query, AnswerHandler done);
  // GET TopVotedTarget(offset); done gets the page of the most-voted stations.
  RequestId TopVoted(int32_t offset, AnswerHandler done);
  // POST kRefreshPath with RefreshBody(uuids) (at most kMaxRefreshUuids ids are sent;
  // more are a caller's fault and are cut off); done gets the stations the directory
  // still has.
  RequestId Refresh(const std::vector<std::string>& uuids, AnswerHandler done);
  // GET ClickTarget(uuid), once (moving to the next server only when the answer failed);
  // the answer is read and forgotten. Nothing for an id that fails IsStationUuid.
  void CountClick(std::string_view uuid);
  // The request's handler will not be called; its transfer is aborted. Nothing for a
  // request that has finished.
  void Cancel(RequestId request);

  // Requests started and not finished or cancelled, play counts included.
  size_t Pending() const noexcept { return requests_.size(); }
  // The servers as found so far, in the order they are tried from the first.
  const std::vector<std::string>& Servers() const noexcept { return servers_; }

 private:
  struct Request;
  RequestId Start(std::unique_ptr<Request> request);
  void Discover();
  void Discovered(std::vector<std::string> servers);
  void TryNext(RequestId id);
  void Attempt(Request& request);
  void AttemptEnded(RequestId id, uint64_t attempt);
  void Finish(RequestId id, DirectoryAnswer answer);
  // Removes the request, its transfer aborted; nullptr when there is none (any more).
  std::unique_ptr<Request> Take(RequestId id);

  Options options_;
  QNetworkAccessManager* network_;  // a child of this object
  std::vector<std::string> servers_;
  size_t preferred_ = 0;  // the server a request tries first
  bool discovering_ = false;
  int lookups_left_ = 0;
  std::vector<std::string> discovered_;
  RequestId next_id_ = 1;
  uint64_t next_attempt_ = 1;
  std::map<RequestId, std::unique_ptr<Request>> requests_;
};

}  // namespace sonavire::directory
