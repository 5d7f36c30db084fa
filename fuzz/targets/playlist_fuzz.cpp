// Fuzz target for the playlists: detection, the four parsers and the walk.
//
// Input: [mode] [rest...]
//  - mode even: the rest is a body. It is parsed as every kind; every kept entry must be
//    an http(s) URL that judging again leaves as it is, the counts stay within the entry
//    limit, and a playlist without entries says why. DetectKind must give None for audio
//    types and the named kind for playlist types. A walk driven by the rest's bytes (each
//    URL a playlist, this body read as the kind a byte picks, or a failure) hands out at
//    most its share of URLs, none deeper than the depth limit allows.
//  - mode odd: the rest builds a playlist: [base] [groups % 8] and per group [refs % 3 + 1]
//    references and a title, each text a count byte and that many tokens picked by the
//    following bytes from small alphabets (relative forms, other schemes, bytes to escape;
//    XML, PLS and M3U specials, non-ASCII). Then [style bytes]: line ends, byte-order mark
//    and UTF-16, quoting, CDATA, character references, name case, the order of PLS lines.
//    Reference writers in this file write it as PLS, extended M3U, plain M3U, XSPF and ASX;
//    each parse must give exactly the entries and refusals a reference judge (its own
//    resolver, written from RFC 3986 with a stack of segments) expects, in order, and the
//    body's signature must be detected as its kind.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/detect.h"
#include "playlist/parse.h"
#include "playlist/playlist_walk.h"
#include "playlist/web_address.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using namespace sonavire::playlist;
using sonavire::fuzz::ByteReader;

constexpr std::string_view kBases[] = {
    "http://radio.example/lists/station.pls?sid=1",
    "https://h.example:8443/a/b/",
    "http://h.example",
    "http://h.example/a/../b;p?q#f",
};

// ---- mode even: any bytes ---------------------------------------------------------------

bool IsWeb(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

void CheckParsed(const Parsed& parsed, std::string_view base) {
  FUZZ_CHECK(parsed.entries.size() + parsed.refused.size() <= kMaxEntries + 1);
  for (const Entry& entry : parsed.entries) {
    FUZZ_CHECK(IsWeb(entry.url));
    FUZZ_CHECK(entry.url.size() <= kMaxUrlBytes);
    const EntryVerdict again = JudgeEntry(base, entry.url);
    FUZZ_CHECK(again.url == entry.url);
  }
  for (const Refused& refused : parsed.refused) FUZZ_CHECK(!refused.detail.empty());
  FUZZ_CHECK(parsed.FailureDetail().empty() == !parsed.entries.empty());
}

void FuzzBody(ByteReader& in) {
  const uint8_t type_pick = in.Byte();
  const uint8_t url_pick = in.Byte();
  const std::string_view body = ByteReader::AsText(in.Rest());
  const std::string_view base = kBases[url_pick % std::size(kBases)];

  Parsed parsed[4];
  const Kind kinds[] = {Kind::Pls, Kind::M3u, Kind::Xspf, Kind::Asx};
  for (size_t i = 0; i < 4; ++i) {
    parsed[i] = Parse(kinds[i], body, base);
    CheckParsed(parsed[i], base);
  }

  constexpr std::string_view kUrls[] = {
      "", "http://h/a.pls", "http://h/a.M3U8?x", "http://h/a.xspf", "http://h/a.asx", "http://h/a.m3u"};
  const std::string_view url = kUrls[url_pick % std::size(kUrls)];
  const std::string_view prefix = body.substr(0, 4096);
  constexpr std::string_view kNothingSaid[] = {"",          "text/plain", "application/octet-stream",
                                               "text/html", "text/xml",   "application/json"};
  DetectKind(kNothingSaid[type_pick % std::size(kNothingSaid)], url, prefix);
  FUZZ_CHECK(DetectKind("audio/mpeg", url, prefix) == Kind::None);
  FUZZ_CHECK(DetectKind("application/ogg; x=y", url, prefix) == Kind::None);
  FUZZ_CHECK(DetectKind("audio/x-scpls", url, prefix) == Kind::Pls);
  FUZZ_CHECK(DetectKind("application/xspf+xml", url, prefix) == Kind::Xspf);
  FUZZ_CHECK(DetectKind("video/x-ms-asx", url, prefix) == Kind::Asx);
  const Kind mpegurl = DetectKind("audio/x-mpegurl", url, prefix);
  FUZZ_CHECK(mpegurl == Kind::M3u || mpegurl == Kind::Hls);
  const Kind asf = DetectKind("video/x-ms-asf", url, prefix);
  FUZZ_CHECK(asf == Kind::Asx || asf == Kind::None);

  // The walk: each URL handed out is, by the body's bytes in turn, a playlist (this body
  // read as one of the kinds) or a failure.
  const WalkLimits limits;
  PlaylistWalk walk(std::string(base), limits);
  size_t step = 0;
  int opened = 0;
  while (const std::optional<std::string> next = walk.Next()) {
    ++opened;
    FUZZ_CHECK(opened <= limits.opens);
    FUZZ_CHECK(walk.Current() == *next);
    FUZZ_CHECK(walk.Depth() >= 0 && walk.Depth() <= limits.depth + 1);
    const uint8_t choice = step < body.size() ? static_cast<uint8_t>(body[step]) : 0;
    ++step;
    if (choice % 5 == 4)
      walk.Failed("failed");
    else
      walk.FoundPlaylist(parsed[choice % 4]);
  }
  FUZZ_CHECK(walk.Current().empty());
  // Whatever ended the walk left a line to show: a failure or a refusal.
  if (opened > 0) FUZZ_CHECK(!walk.FailureDetail().empty());
}

// ---- mode odd: written, then parsed back ------------------------------------------------

// A reference judge, written independently of the program's resolver: RFC 3986 section
// 5.2 with dot segments removed on a stack of segments (equal to the RFC's algorithm for
// the absolute paths of URLs with a host, the only ones kept).
struct Reference {
  std::optional<std::string> scheme, authority, query, fragment;
  std::string path;
};

bool IsSchemeText(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

Reference SplitReference(std::string_view s) {
  Reference r;
  size_t i = 0;
  const size_t stop = s.find_first_of(":/?#");
  if (stop != std::string_view::npos && s[stop] == ':' && IsSchemeText(s.substr(0, stop))) {
    r.scheme = std::string(s.substr(0, stop));
    i = stop + 1;
  }
  if (s.substr(i, 2) == "//") {
    size_t j = i + 2;
    while (j < s.size() && s[j] != '/' && s[j] != '?' && s[j] != '#') ++j;
    r.authority = std::string(s.substr(i + 2, j - i - 2));
    i = j;
  }
  size_t j = i;
  while (j < s.size() && s[j] != '?' && s[j] != '#') ++j;
  r.path = std::string(s.substr(i, j - i));
  i = j;
  if (i < s.size() && s[i] == '?') {
    j = s.find('#', i);
    if (j == std::string_view::npos) j = s.size();
    r.query = std::string(s.substr(i + 1, j - i - 1));
    i = j;
  }
  if (i < s.size() && s[i] == '#') r.fragment = std::string(s.substr(i + 1));
  return r;
}

std::string DotFree(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> in, out;
  size_t start = absolute ? 1 : 0;
  if (path.size() > start || absolute) {
    while (true) {
      const size_t slash = path.find('/', start);
      in.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  for (size_t k = 0; k < in.size(); ++k) {
    const bool last = k + 1 == in.size();
    if (in[k] == "." || in[k] == "..") {
      if (in[k] == ".." && !out.empty()) out.pop_back();
      if (last) out.push_back("");
      continue;
    }
    out.push_back(in[k]);
  }
  std::string result = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) result += (k ? "/" : "") + out[k];
  return result;
}

std::string EscapeReference(std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    bool escape = b >= 0x80 || std::string_view(" \"<>\\^`{|}").find(s[i]) != std::string_view::npos;
    if (s[i] == '%')
      escape = !(i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2])));
    if (escape) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += s[i];
    }
  }
  return out;
}

bool HostIsFine(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {  // an IP literal
    if (host.size() < 3 || host.back() != ']') return false;
    const std::string_view inside = host.substr(1, host.size() - 2);
    return std::all_of(inside.begin(), inside.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) ||
             std::string_view(":.%-_~").find(c) != std::string_view::npos;
    });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80 ||
           std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
  });
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The URL kept, or the refusal, for one trimmed reference (written with the alphabet
// below: no control bytes, no '@', short).
EntryVerdict ReferenceJudge(std::string_view base_text, std::string_view written) {
  const Reference b = SplitReference(base_text);
  const Reference r = SplitReference(written);
  Reference t;
  if (r.scheme) {
    t = r;
    t.path = DotFree(r.path);
  } else {
    t.scheme = b.scheme;
    if (r.authority) {
      t.authority = r.authority;
      t.path = DotFree(r.path);
      t.query = r.query;
    } else {
      t.authority = b.authority;
      if (r.path.empty()) {
        t.path = b.path;
        t.query = r.query ? r.query : b.query;
      } else {
        if (r.path[0] == '/') {
          t.path = DotFree(r.path);
        } else {
          const size_t slash = b.path.rfind('/');
          const std::string folder = b.authority && b.path.empty()
                                         ? "/"
                                         : b.path.substr(0, slash == std::string::npos ? 0 : slash + 1);
          t.path = DotFree(folder + r.path);
        }
        t.query = r.query;
      }
    }
  }
  t.fragment = r.fragment;

  const std::string lead = "The playlist's entry " + std::string(written);
  const std::string scheme = Lower(*t.scheme);
  if (scheme != "http" && scheme != "https") {
    if (scheme.size() == 1) return {{}, lead + " is not a web address."};
    return {{}, lead + " uses " + scheme + ":, which Sonavire does not play (only http and https)."};
  }
  if (!t.authority) return {{}, lead + " is not a web address."};
  std::string host = *t.authority;
  std::string port;
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  if (!HostIsFine(host) ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {{}, lead + " is not a web address."};
  std::string url = scheme + "://" + *t.authority + EscapeReference(DotFree(t.path));
  if (t.query) url += "?" + EscapeReference(*t.query);
  if (t.fragment) url += "#" + EscapeReference(*t.fragment);
  return {url, {}};
}

// Text from tokens: [count % limit], then a byte per token.
std::string Tokens(ByteReader& in, const std::vector<std::string_view>& alphabet, size_t limit) {
  std::string text;
  const size_t count = in.Byte() % limit;
  for (size_t i = 0; i < count; ++i) text += alphabet[in.Byte() % alphabet.size()];
  return text;
}

const std::vector<std::string_view> kLeads = {
    "",      "",     "",         "http://a.example", "HTTPS://B.example:8000", "//c.example", "/",
    "../",   "./",   "?",        "rtsp://r.example", "mms://m.example",        "file://",     "ftp://f",
    "http:", "C:\\", "icyx://i", "hTTp://d"};
const std::vector<std::string_view> kPathTokens = {"a",  "b", "\xC3\xA9", " ",   ".",
                                                   "..", "/", "/",        "?",   "#",
                                                   "&",  "=", ";",        "%41", "%",
                                                   "<",  ">", "'",        "\"",  "x y",
                                                   "[",  "]", "&amp;",    "]]>", "\xF0\x9F\x98\x80"};
const std::vector<std::string_view> kTitleTokens = {
    "A",   "b",     " ",     "&",   "<",    ">", "'",        "\"",
    "=",   ",",     ";",     "#",   "[",    "]", "\xC3\xA9", "\xF0\x9F\x8E\xB5",
    "]]>", "&amp;", "&#65;", "-->", "<!--", "/", "Title1=",  "\t"};

struct Group {
  std::vector<std::string> refs;  // as written, never starting or ending with a blank
  std::string title;              // as written
};

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string MakeReference(ByteReader& in) {
  std::string ref = std::string(kLeads[in.Byte() % kLeads.size()]) + Tokens(in, kPathTokens, 8);
  ref = std::string(TrimSpace(ref));
  if (ref.empty() || ref[0] == '#') ref = "x" + ref;  // an M3U line starting with '#' is a comment
  return ref;
}

struct Style {
  std::string_view line_end;
  int encoding;  // 0 as is, 1 UTF-8 mark, 2 UTF-16 LE, 3 UTF-16 BE
  char quote;    // ' or " or 0 (none, where the value allows)
  bool cdata;
  bool character_references;
  bool upper_case_names;
  bool xml_declaration;
  uint8_t order_seed;
};

// ---- the reference writers ----

std::string XmlEscaped(std::string_view text, const Style& style, char quote) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto b = static_cast<unsigned char>(c);
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == quote && c == '"')
      out += "&quot;";
    else if (c == quote && c == '\'')
      out += "&apos;";
    else if (style.character_references && b >= 0x80) {
      // One whole UTF-8 character as a reference, hexadecimal or decimal by turns.
      const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      char32_t cp = b & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
      for (size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      out += i % 2 ? "&#x" : "&#";
      if (i % 2) {
        static const char* kHex = "0123456789abcdef";
        std::string hex;
        for (char32_t v = cp; v; v >>= 4) hex.insert(hex.begin(), kHex[v & 15]);
        out += hex;
      } else {
        out += std::to_string(static_cast<uint32_t>(cp));
      }
      out += ';';
      i += length - 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::string XmlText(std::string_view text, const Style& style) {
  if (style.cdata && text.find("]]>") == std::string_view::npos)
    return "<![CDATA[" + std::string(text) + "]]>";
  return XmlEscaped(text, style, 0);
}

std::string Name(std::string_view name, const Style& style) {
  std::string out(name);
  if (style.upper_case_names)
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Attribute(std::string_view name, std::string_view value, const Style& style) {
  const bool bare_fits = !value.empty() && value.find_first_of(" \t\r\n>'\"&") == std::string_view::npos;
  const char quote = style.quote == 0 && !bare_fits ? '"' : style.quote;
  if (quote == 0) return " " + Name(name, style) + "=" + std::string(value) + " ";
  return " " + Name(name, style) + "=" + quote + XmlEscaped(value, style, quote) + quote;
}

std::string WritePls(const std::vector<Group>& groups, const Style& style) {
  std::vector<std::string> lines;
  int n = 0;
  for (const Group& group : groups)
    for (const std::string& ref : group.refs) {
      n += 1 + style.order_seed % 3;
      lines.push_back("File" + std::to_string(n) + "=" + ref);
      if (!group.title.empty()) lines.push_back("Title" + std::to_string(n) + "=" + group.title);
      lines.push_back("Length" + std::to_string(n) + "=-1");
    }
  // The lines in an order of their own: the numbers alone give the entries' order.
  for (size_t i = 1; i < lines.size(); ++i) std::swap(lines[i], lines[(i * 7 + style.order_seed) % (i + 1)]);
  std::string out = "[playlist]" + std::string(style.line_end);
  for (const std::string& line : lines) out += line + std::string(style.line_end);
  out += "NumberOfEntries=" + std::to_string(n) + std::string(style.line_end) + "Version=2";
  return out;
}

std::string WriteM3u(const std::vector<Group>& groups, const Style& style, bool extended) {
  std::string out = extended ? "#EXTM3U" + std::string(style.line_end) : "";
  for (const Group& group : groups)
    for (const std::string& ref : group.refs) {
      if (extended) out += "#EXTINF:-1," + group.title + std::string(style.line_end);
      out += ref + std::string(style.line_end);
    }
  return out;
}

std::string WriteXspf(const std::vector<Group>& groups, const Style& style) {
  const std::string e(style.line_end);
  std::string out = style.xml_declaration ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + e : "";
  out += "<" + Name("playlist", style) + " version=\"1\" xmlns=\"http://xspf.org/ns/0/\">" + e;
  out += "<title>Not a track</title><location>http://list.example/self</location>" + e;
  out += "<" + Name("trackList", style) + ">" + e;
  for (const Group& group : groups) {
    out += "<" + Name("track", style) + ">";
    if (style.order_seed & 1)
      out +=
          "<" + Name("title", style) + ">" + XmlText(group.title, style) + "</" + Name("title", style) + ">";
    for (const std::string& ref : group.refs)
      out += "<" + Name("location", style) + ">" + XmlText(ref, style) + "</" + Name("location", style) +
             ">" + e;
    if (!(style.order_seed & 1))
      out +=
          "<" + Name("title", style) + ">" + XmlText(group.title, style) + "</" + Name("title", style) + ">";
    out += "<!-- <location>http://commented.example/</location> --></" + Name("track", style) + ">" + e;
  }
  out += "</" + Name("trackList", style) + "></" + Name("playlist", style) + ">" + e;
  return out;
}

std::string WriteAsx(const std::vector<Group>& groups, const Style& style) {
  const std::string e(style.line_end);
  std::string out = "<" + Name("asx", style) + " version=\"3.0\">" + e + "<title>Not an entry</title>" + e;
  for (const Group& group : groups) {
    out += "<" + Name("entry", style) + ">" + e;
    if (style.order_seed & 2)
      out += "<" + Name("title", style) + ">" + XmlText(group.title, style) + "</" + Name("title", style) +
             ">" + e;
    for (const std::string& ref : group.refs)
      out += "<" + Name("ref", style) + Attribute("href", ref, style) + "/>" + e;
    if (!(style.order_seed & 2))
      out += "<" + Name("title", style) + ">" + XmlText(group.title, style) + "</" + Name("title", style) +
             ">" + e;
    out += "</" + Name("entry", style) + ">" + e;
  }
  out += "</" + Name("asx", style) + ">" + e;
  return out;
}

std::string Encoded(const std::string& utf8, int encoding) {
  if (encoding == 0) return utf8;
  if (encoding == 1) return "\xEF\xBB\xBF" + utf8;
  const bool big = encoding == 3;
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  const auto put = [&](char16_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += big ? high : low;
    out += big ? low : high;
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t cp = length == 1 ? b : b & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    for (size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

void FuzzRoundTrip(ByteReader& in) {
  const std::string base(kBases[in.Byte() % std::size(kBases)]);
  std::vector<Group> groups(in.Byte() % 8);
  for (Group& group : groups) {
    const size_t refs = in.Byte() % 3 + 1;
    for (size_t i = 0; i < refs; ++i) group.refs.push_back(MakeReference(in));
    group.title = Tokens(in, kTitleTokens, 8);
  }
  Style style;
  const uint8_t a = in.Byte(), b = in.Byte();
  constexpr std::string_view kLineEnds[] = {"\n", "\r\n", "\r"};
  style.line_end = kLineEnds[a % 3];
  style.encoding = (a >> 2) % 4;
  style.quote = "\"'\0"[(a >> 4) % 3];
  style.cdata = (a & 0x40) != 0;
  style.character_references = (a & 0x80) != 0;
  style.upper_case_names = (b & 1) != 0;
  style.xml_declaration = (b & 2) != 0;
  style.order_seed = in.Byte();

  std::vector<Entry> kept;
  std::vector<std::string> refused;
  std::vector<Entry> kept_untitled;
  for (const Group& group : groups) {
    const std::string title(TrimSpace(group.title));
    for (const std::string& ref : group.refs) {
      const EntryVerdict verdict = ReferenceJudge(base, ref);
      if (verdict.refusal.empty()) {
        kept.push_back({verdict.url, title});
        kept_untitled.push_back({verdict.url, ""});
      } else {
        refused.push_back(verdict.refusal);
      }
    }
  }
  const auto check = [&](Kind kind, const std::string& body, const std::vector<Entry>& expected) {
    const std::string encoded = Encoded(body, style.encoding);
    const Parsed parsed = Parse(kind, encoded, base);
    FUZZ_CHECK(parsed.entries == expected);
    FUZZ_CHECK(parsed.refused.size() == refused.size());
    for (size_t i = 0; i < refused.size(); ++i) {
      FUZZ_CHECK(parsed.refused[i].detail == refused[i]);
      FUZZ_CHECK(!parsed.refused[i].entry.empty());
    }
    return DetectKind("", "", encoded);
  };
  FUZZ_CHECK(check(Kind::Pls, WritePls(groups, style), kept) == Kind::Pls);
  FUZZ_CHECK(check(Kind::M3u, WriteM3u(groups, style, true), kept) == Kind::M3u);
  check(Kind::M3u, WriteM3u(groups, style, false), kept_untitled);
  FUZZ_CHECK(check(Kind::Xspf, WriteXspf(groups, style), kept) == Kind::Xspf);
  FUZZ_CHECK(check(Kind::Asx, WriteAsx(groups, style), kept) == Kind::Asx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in({data, size});
  if (in.Byte() % 2 == 0)
    FuzzBody(in);
  else
    FuzzRoundTrip(in);
  return 0;
}
