#pragma once
// A loopback HTTP server of fixed documents, for playlists and the other small files a
// player fetches before it reaches a stream. Documents are served by path (the query is
// ignored unless a document was served under the whole target); unknown paths are 404.
//
// Threads: see LoopbackHttpServer (accept and connection threads, joined by the destructor
// within a fraction of a second). Every member may be called from any thread; one mutex
// guards the documents.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_server.h"

namespace sonavire::test {

struct Document {
  int status = 200;
  std::string content_type = {};  // empty: no Content-Type header
  std::string body = {};          // bytes, sent as they stand
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Sent as a Location header; a document with status 200 and a location is answered 302.
  std::optional<std::string> location = {};
};

class DocumentServer {
 public:
  // Listens before it returns. Throws std::runtime_error when the port cannot be bound.
  explicit DocumentServer(uint16_t port = 0);
  ~DocumentServer();
  DocumentServer(const DocumentServer&) = delete;
  DocumentServer& operator=(const DocumentServer&) = delete;

  // Serves `document` at `path` ("/list.pls", or a whole target with its query) from now
  // on, in place of what was there.
  void Serve(std::string path, Document document);
  // Stops serving `path`: it answers 404 again.
  void Remove(std::string_view path);

  uint16_t port() const;
  // http://127.0.0.1:<port><path>
  std::string url(std::string_view path) const;
  // The paths requested so far (queries left out), in order of arrival.
  std::vector<std::string> requested_paths() const;
  // How many requests asked for `path` (query ignored).
  int request_count(std::string_view path) const;
  // Everything about each request answered so far, in order.
  std::vector<AnsweredRequest> requests() const;

 private:
  HttpResponse answer(const HttpRequest& request) const;

  mutable std::mutex mutex_;  // guards documents_
  std::map<std::string, Document, std::less<>> documents_;
  std::unique_ptr<LoopbackHttpServer> server_;  // last: stopped before the rest goes
};

}  // namespace sonavire::test
