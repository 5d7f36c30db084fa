#include "net/curl_setup.h"

#include "base/ascii.h"
#include "lib/curl/curl_handles.h"

namespace sonavire::engine {

void CheckUrl(const std::string& url) {
  if (url.find('\0') != std::string::npos)
    throw EngineError(ErrorCode::IllegalParam, UnplayableUrlSentence(url));
  CurlUrl parsed;
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    throw EngineError(ErrorCode::IllegalParam, UnplayableUrlSentence(url));
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme)
    throw EngineError(ErrorCode::IllegalParam, UnplayableUrlSentence(url));
  const std::string lower = AsciiLowerCase(scheme);
  curl_free(scheme);
  if (lower != "http" && lower != "https")
    throw EngineError(ErrorCode::IllegalParam, UnplayableUrlSentence(url));
}

void ApplyTransferRules(CURL* e, const std::string& url, const HttpTimeouts& limits, char* error_text,
                        HopGuard& guard) {
  SetOption(e, CURLOPT_ERRORBUFFER, error_text);
  SetOption(e, CURLOPT_URL, url.c_str());
  SetOption(e, CURLOPT_PROTOCOLS_STR, "http,https");
  SetOption(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  SetOption(e, CURLOPT_FOLLOWLOCATION, 1L);
  SetOption(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  guard.Watch(e, limits.reach);
  SetOption(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  SetOption(e, CURLOPT_NOSIGNAL, 1L);
  // A transfer stopped while a host name is being looked up leaves the look-up to finish
  // on its own instead of waiting for it.
  SetOption(e, CURLOPT_QUICK_EXIT, 1L);
  SetOption(e, CURLOPT_USERAGENT, "Sonavire/" SONAVIRE_VERSION);
  // A proxy's answer to CONNECT is not the server's response: keep it out of the headers.
  SetOption(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!limits.trusted_certificate_pem.empty()) {
    curl_blob blob{const_cast<char*>(limits.trusted_certificate_pem.data()),
                   limits.trusted_certificate_pem.size(), CURL_BLOB_NOCOPY};
    SetOption(e, CURLOPT_CAINFO_BLOB, &blob);
    SetOption(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
}

}  // namespace sonavire::engine
