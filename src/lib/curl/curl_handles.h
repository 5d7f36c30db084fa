#pragma once
// Move-only owners of libcurl's handles, and the process-wide libcurl set-up. Every curl
// handle in the engine lives in one of these.
//
// Threads: a handle is used by one thread at a time (curl's rule); curl_multi_wakeup on
// a live multi handle is the one call safe from any thread. Constructors throw
// EngineError(1) when curl cannot allocate the handle.

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>

#include "error/engine_error.h"
#include "error/failure_detail.h"

namespace sonavire::engine {

// Initialises libcurl once per process, on first use; safe from any thread. Throws
// EngineError(37) when the library cannot be initialised. Never cleaned up: other
// threads may still hold handles while the process exits.
inline void EnsureCurlGlobalInit() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw EngineError(ErrorCode::Unknown, "The network library could not be started.");
}

namespace curl_detail {
struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
}  // namespace curl_detail

class CurlEasy {
 public:
  CurlEasy() : handle_(curl_easy_init()) {
    if (!handle_) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  }
  CURL* get() const noexcept { return handle_.get(); }

 private:
  std::unique_ptr<CURL, curl_detail::EasyDeleter> handle_;
};

class CurlMulti {
 public:
  CurlMulti() : handle_(curl_multi_init()) {
    if (!handle_) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  }
  CURLM* get() const noexcept { return handle_.get(); }

 private:
  std::unique_ptr<CURLM, curl_detail::MultiDeleter> handle_;
};

// A parsed URL (curl's URL API).
class CurlUrl {
 public:
  CurlUrl() : handle_(curl_url()) {
    if (!handle_) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  }
  CURLU* get() const noexcept { return handle_.get(); }

 private:
  std::unique_ptr<CURLU, curl_detail::UrlDeleter> handle_;
};

// A list of strings for options such as CURLOPT_HTTPHEADER. Curl keeps only a pointer:
// the list must outlive every transfer that uses it.
class CurlSlist {
 public:
  CurlSlist() = default;
  // Appends a copy of text. Throws EngineError(1) when out of memory.
  void Append(const char* text) {
    curl_slist* grown = curl_slist_append(list_.get(), text);
    if (!grown) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
    list_.release();  // the grown list starts with the same node
    list_.reset(grown);
  }
  curl_slist* get() const noexcept { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, curl_detail::SlistDeleter> list_;
};

// An easy handle attached to a multi handle for this object's life: removed again before
// either handle goes away. Both must outlive it.
class CurlMultiAttachment {
 public:
  CurlMultiAttachment(CurlMulti& multi, CurlEasy& easy) : multi_(multi.get()), easy_(easy.get()) {
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
      throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  }
  ~CurlMultiAttachment() {
    if (multi_) curl_multi_remove_handle(multi_, easy_);
  }
  CurlMultiAttachment(CurlMultiAttachment&& other) noexcept
      : multi_(std::exchange(other.multi_, nullptr)), easy_(std::exchange(other.easy_, nullptr)) {}
  CurlMultiAttachment& operator=(CurlMultiAttachment&&) = delete;
  CurlMultiAttachment(const CurlMultiAttachment&) = delete;
  CurlMultiAttachment& operator=(const CurlMultiAttachment&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

}  // namespace sonavire::engine
