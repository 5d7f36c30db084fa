/*
 * Answers GET and HEAD requests from a map of documents that tests can change while the server
 * runs. The loopback server calls answer() for a request, which looks the document up under the
 * mutex that Serve and Remove also take, so a change holds from the next lookup. The request log
 * belongs to the loopback server, so the query methods read it without that mutex.
 */
#include "document_server.h"

#include <mutex>

namespace sonavire::test {

// The handler captures this, so the object must stay at its address while the server runs.
DocumentServer::DocumentServer(uint16_t port)
    : server_(std::make_unique<LoopbackHttpServer>(
          [this](const HttpRequest& request) { return answer(request); }, port)) {}

DocumentServer::~DocumentServer() { server_->Stop(); }

void DocumentServer::Serve(std::string path, Document document) {
  std::lock_guard lock(mutex_);
  documents_.insert_or_assign(std::move(path), std::move(document));
}

void DocumentServer::Remove(std::string_view path) {
  std::lock_guard lock(mutex_);
  if (const auto found = documents_.find(path); found != documents_.end()) {
    documents_.erase(found);
  }
}

HttpResponse DocumentServer::answer(const HttpRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    return {.status = 405,
            .content_type = "text/plain",
            .body = "GET or HEAD only\n",
            .headers = {{"Allow", "GET, HEAD"}}};
  }
  std::lock_guard lock(mutex_);
  // The whole target wins: "/list.m3u?exact=1" finds its own entry first, while "?other=2" falls
  // back to "/list.m3u".
  auto found = documents_.find(request.target);
  if (found == documents_.end()) found = documents_.find(request.path());
  if (found == documents_.end()) {
    return {.status = 404, .content_type = "text/plain", .body = "no such document\n"};
  }
  const Document& document = found->second;
  // Copied under the lock, because Serve may replace the document once it is released.
  HttpResponse response{.status = document.status,
                        .content_type = document.content_type,
                        .body = document.body,
                        .headers = document.headers};
  if (document.location) {
    response.headers.emplace_back("Location", *document.location);
    // Only the default 200 is changed; an explicit 301 stays 301.
    if (response.status == 200) response.status = 302;
  }
  return response;
}

uint16_t DocumentServer::port() const { return server_->port(); }

std::string DocumentServer::url(std::string_view path) const { return server_->url(path); }

std::vector<std::string> DocumentServer::requested_paths() const {
  std::vector<std::string> paths;
  for (const AnsweredRequest& request : server_->requests()) paths.emplace_back(request.path());
  return paths;
}

int DocumentServer::request_count(std::string_view path) const {
  int count = 0;
  for (const AnsweredRequest& request : server_->requests()) {
    if (request.path() == path) ++count;
  }
  return count;
}

std::vector<AnsweredRequest> DocumentServer::requests() const { return server_->requests(); }

}  // namespace sonavire::test
