#include "lib/curl/curl_failure.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "error/failure_detail.h"
#include "lib/curl/curl_handles.h"

namespace sonavire::engine {
namespace {

// Whether curl failed in setting up TLS (the handshake, certificates, keys).
bool IsTlsResult(CURLcode result) {
  switch (result) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// The code for a transfer that curl ended before the final headers were in.
ErrorCode CodeForCurlResult(CURLcode result, bool redirecting) {
  if (IsTlsResult(result) || RetryCanHelp(result)) return ErrorCode::Network;
  switch (result) {
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorCode::HttpStatus;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      // The URL itself was checked before the transfer: this is the server's doing, a
      // redirect to a scheme we do not follow or a reply that is not HTTP.
      return redirecting ? ErrorCode::HttpStatus : ErrorCode::Network;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_WEIRD_SERVER_REPLY:
      return ErrorCode::Network;
    case CURLE_OUT_OF_MEMORY:
      return ErrorCode::Memory;
    default:
      return ErrorCode::Unknown;
  }
}

}  // namespace

bool RetryCanHelp(CURLcode result) noexcept {
  if (IsTlsResult(result)) return false;
  switch (result) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

namespace {

// curl's error text without the prefix it puts before the library's own words, fit to
// stand in parentheses; empty when there is nothing to show.
std::string_view Reason(std::string_view text) {
  for (const std::string_view prefix :
       {"SSL certificate problem: ", "SSL: ", "OpenSSL: ", "Recv failure: ", "Send failure: "}) {
    if (text.starts_with(prefix)) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
    text.remove_suffix(1);
  return Showable(text, 200);
}

// " (reason)" or nothing.
std::string InParentheses(std::string_view reason) {
  return reason.empty() ? std::string() : " (" + std::string(reason) + ")";
}

// strerror_r comes in two kinds: GNU's returns its text, POSIX's fills the buffer.
[[maybe_unused]] const char* ErrnoText(const char* gnu, const char*) { return gnu ? gnu : ""; }
[[maybe_unused]] const char* ErrnoText(int posix, const char* buffer) { return posix == 0 ? buffer : ""; }

// The system's words for an errno, empty for 0.
std::string OsReason(long os_errno) {
  if (os_errno == 0) return {};
  char buffer[256] = {};
  return std::string(
      Showable(ErrnoText(strerror_r(static_cast<int>(os_errno), buffer, sizeof buffer), buffer), 200));
}

// "a" or "an" before a scheme's name: a name without vowels is read letter by letter
// ("an ftp: address", "an rtsp: address"), any other as a word ("a file: address").
std::string_view Article(std::string_view scheme) {
  if (scheme.empty()) return "a";
  const auto in = [](std::string_view set, char c) { return set.find(c) != std::string_view::npos; };
  const bool spelt = scheme.find_first_of("aeiou") == std::string_view::npos;
  return in(spelt ? "aefhilmnorsx" : "aeiou", scheme.front()) ? "an" : "a";
}

// The URL's host (an IPv6 one in brackets) and port (the scheme's default when it has
// none); empty strings when it does not parse.
std::pair<std::string, std::string> UrlHostAndPort(const std::string& url) {
  if (url.empty()) return {};
  CurlUrl parsed;
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::pair<std::string, std::string> out;
  char* part = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK && part) out.first = part;
  curl_free(part);
  part = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK && part)
    out.second = part;
  curl_free(part);
  return out;
}

std::string Host(const CurlFailureFacts& facts) {
  return std::string(Showable(UrlHostAndPort(facts.url).first, 253));
}

// "the server at 127.0.0.1:8000" or "the server" when it is not known.
std::string TheServerAt(const CurlFailureFacts& facts) {
  const std::string endpoint = ServerEndpoint(facts);
  return endpoint.empty() ? "the server" : endpoint;
}

std::string Sentence(const CurlFailureFacts& f) {
  const std::string_view reason = Reason(f.error_text);
  // A certificate problem reads the same whatever code it came with.
  if (f.result == CURLE_PEER_FAILED_VERIFICATION ||
      std::string_view(f.error_text).starts_with("SSL certificate problem: "))
    return "The server's certificate is not trusted" + InParentheses(reason) + ".";
  if (IsTlsResult(f.result))
    return "The secure connection to " + TheServerAt(f) + " could not be set up" + InParentheses(reason) +
           ".";
  switch (f.result) {
    case CURLE_TOO_MANY_REDIRECTS:
      return "The server redirected more than " + std::to_string(f.max_redirects) + " times.";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: {
      if (!f.redirecting) return "The server did not answer in HTTP.";
      const std::string scheme(Showable(UrlScheme(f.location), 32));
      if (!scheme.empty() && scheme != "http" && scheme != "https")
        return "The server redirected to " + std::string(Article(scheme)) + " " + scheme +
               ": address, which is not followed.";
      return "The server redirected to an address that is not valid.";
    }
    case CURLE_COULDNT_RESOLVE_HOST: {
      const std::string host = Host(f);
      if (host.empty()) return "The server's host name could not be found.";
      return "The host name " + host + " could not be found.";
    }
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "The proxy's host name could not be found.";
    case CURLE_COULDNT_CONNECT:
      switch (f.os_errno) {
        case ECONNREFUSED:
          return "Connection refused by " + TheServerAt(f) + ".";
        case ENETUNREACH:
          return "The network of " + TheServerAt(f) + " cannot be reached.";
        case EHOSTUNREACH:
          return "The server " + TheServerAt(f) + " cannot be reached.";
        default:
          return "Could not connect to " + TheServerAt(f) + InParentheses(OsReason(f.os_errno)) + ".";
      }
    case CURLE_OPERATION_TIMEDOUT:
      // No overall time limit is set: this is the connect limit (name look-up, TCP, TLS).
      return "Could not connect to " + TheServerAt(f) + " within " + DurationWords(f.connect_timeout) + ".";
    case CURLE_GOT_NOTHING:
      return "The server closed the connection without answering.";
    case CURLE_WEIRD_SERVER_REPLY:
      return "The server did not answer in HTTP.";
    case CURLE_PARTIAL_FILE:
      return "The server closed the connection before its answer was complete.";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: {
      const std::string why = OsReason(f.os_errno);
      return "The connection to " + TheServerAt(f) + " was lost" + InParentheses(why.empty() ? reason : why) +
             ".";
    }
    case CURLE_PROXY:
      return "The proxy refused the connection" + InParentheses(reason) + ".";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
      return "The connection to " + TheServerAt(f) + " failed" + InParentheses(reason) + ".";
    case CURLE_OUT_OF_MEMORY:
      return std::string(kOutOfMemoryDetail);
    default:
      return "The transfer failed" +
             InParentheses(reason.empty() ? Showable(curl_easy_strerror(f.result)) : reason) + ".";
  }
}

}  // namespace

CurlFailureFacts CurlFailureFacts::Gather(CURL* easy, CURLcode result, const char* error_text) {
  CurlFailureFacts facts;
  facts.result = result;
  facts.error_text = error_text && error_text[0] ? error_text : "";
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &facts.os_errno);
  char* text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &text) == CURLE_OK && text) facts.primary_ip = text;
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &facts.primary_port);
  text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text) facts.url = text;
  return facts;
}

std::string ServerEndpoint(const CurlFailureFacts& facts) {
  if (!facts.primary_ip.empty() && facts.primary_port > 0 && !Showable(facts.primary_ip).empty()) {
    const bool v6 = facts.primary_ip.find(':') != std::string::npos;
    return (v6 ? "[" + facts.primary_ip + "]" : facts.primary_ip) + ":" + std::to_string(facts.primary_port);
  }
  const auto [host, port] = UrlHostAndPort(facts.url);
  if (Showable(host, 253).empty()) return {};
  return port.empty() ? host : host + ":" + port;
}

Failure DescribeCurlFailure(const CurlFailureFacts& facts) {
  if (!facts.headers_in && (facts.result == CURLE_OUT_OF_MEMORY || facts.result == CURLE_RECV_ERROR) &&
      facts.error_text.find("Too large response headers") != std::string::npos) {
    // libcurl's cap on all the response headers together.
    return Failure{ErrorCode::Network, "The server sent more header data than can be read."};
  }
  if (facts.result == CURLE_OUT_OF_MEMORY && !facts.headers_in) {
    // libcurl reports a header line too big for its buffer as out of memory: that is the
    // server's doing, not ours.
    return Failure{ErrorCode::Network, "The server sent a header line that is too long."};
  }
  return Failure{CodeForCurlResult(facts.result, facts.redirecting), Sentence(facts)};
}

}  // namespace sonavire::engine
