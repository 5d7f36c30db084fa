#include "net/hop_guard.h"

#include <algorithm>
#include <new>

#include "error/failure_detail.h"
#include "lib/curl/curl_handles.h"
#include "net/curl_setup.h"
#include "web/address_class.h"

namespace sonavire::engine {
namespace {

// The URL's host, with its port when the URL names one; empty when it does not parse.
std::string HostOf(const std::string& url) {
  if (url.empty()) return {};
  CurlUrl parsed;
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string out;
  char* part = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK && part) out = part;
  curl_free(part);
  part = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_PORT, &part, 0) == CURLUE_OK && part)
    out += ":" + std::string(part);
  curl_free(part);
  return out;
}

}  // namespace

void HopGuard::Watch(CURL* easy, const AddressReach& reach) {
  easy_ = easy;
  reach_ = &reach;
  hops_ = 0;
  last_url_.clear();
  last_may_reach_private_ = true;
  next_may_reach_private_ = true;
  went_https_ = false;
  refusal_.reset();
  SetOption(easy, CURLOPT_PREREQFUNCTION, &HopGuard::OnRequest);
  SetOption(easy, CURLOPT_PREREQDATA, static_cast<void*>(this));
}

int HopGuard::OnRequest(void* self, char* primary_ip, char*, int primary_port, int) {
  auto* guard = static_cast<HopGuard*>(self);
  try {
    char* effective = nullptr;
    curl_easy_getinfo(guard->easy_, CURLINFO_EFFECTIVE_URL, &effective);
    const bool allowed = guard->Judge(effective ? effective : "", primary_ip ? primary_ip : "", primary_port);
    return allowed ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
  } catch (const EngineError& error) {  // out of memory in curl's URL parser
    guard->refusal_ = error.failure();
  } catch (...) {
    guard->refusal_ = Failure(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  }
  return CURL_PREREQFUNC_ABORT;
}

bool HopGuard::CountsAsPublic(const std::string& address, int port) const {
  if (web::ClassifyAddress(address) == web::AddressClass::Public) return true;
  const std::vector<std::string>& listed = reach_->counted_public;
  if (listed.empty()) return false;
  const bool v6 = address.find(':') != std::string::npos;
  const std::string endpoint = (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
  return std::find(listed.begin(), listed.end(), endpoint) != listed.end();
}

bool HopGuard::Judge(const std::string& url, const std::string& address, int port) {
  // curl may send a hop's request again on a fresh connection (the reused one had been
  // closed), and a server may redirect to its own URL: the same hop again, held to what
  // it was held to before and to what its own address allows, so that a name which now
  // resolves elsewhere gains nothing.
  const bool again = hops_ > 0 && url == last_url_;
  const bool redirected = hops_ > 0 && !again;
  bool may_reach_private = reach_->may_reach_private;
  if (redirected) may_reach_private = next_may_reach_private_;
  if (again) may_reach_private = last_may_reach_private_ && next_may_reach_private_;
  const bool https = UrlScheme(url) == "https";
  if (redirected && went_https_ && !https) {
    refusal_ = Failure(ErrorCode::HttpStatus, DowngradeSentence(HostOf(last_url_), HostOf(url)));
    return false;
  }
  const bool is_public = CountsAsPublic(address, port);
  if (!may_reach_private && !is_public) {
    const std::string_view kind = web::AddressClassWords(web::ClassifyAddress(address));
    refusal_ = redirected
                   ? Failure(ErrorCode::HttpStatus, InwardRedirectSentence(HostOf(last_url_), kind, address))
                   : Failure(ErrorCode::IllegalParam, InwardAddressSentence(HostOf(url), kind, address));
    return false;
  }
  if (!again) ++hops_;
  last_url_ = url;
  last_may_reach_private_ = may_reach_private;
  next_may_reach_private_ = !is_public;
  went_https_ = went_https_ || https;
  return true;
}

}  // namespace sonavire::engine
