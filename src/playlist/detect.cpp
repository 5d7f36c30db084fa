#include "playlist/detect.h"

#include <optional>

#include "base/ascii.h"
#include "playlist/body_text.h"
#include "playlist/lines.h"
#include "web/url_reference.h"

namespace sonavire::playlist {
namespace {

constexpr size_t npos = std::string_view::npos;

bool IsOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  for (const std::string_view candidate : types)
    if (type == candidate) return true;
  return false;
}

bool IsAudioType(std::string_view type) {
  return type.starts_with("audio/") || type.starts_with("video/") ||
         IsOneOf(type, {"application/ogg", "application/x-ogg", "application/flac", "application/x-flac",
                        "application/mp4"});
}

std::string_view SkipWhitespace(std::string_view text) {
  while (!text.empty() && IsAsciiWhitespace(text.front())) text.remove_prefix(1);
  return text;
}

// An M3U body of either flavour: HLS when it holds HLS tags.
Kind M3uFlavour(std::string_view text) { return HasHlsTags(text) ? Kind::Hls : Kind::M3u; }

// Whether text starts with an element of this name ("<asx", then the end of the name).
bool StartsWithElement(std::string_view text, std::string_view open) {
  if (!StartsWithNoCase(text, open)) return false;
  if (text.size() == open.size()) return true;
  const char next = text[open.size()];
  return IsAsciiWhitespace(next) || next == '>' || next == '/';
}

// The kind the body's own signature names, or None.
Kind SniffSignature(std::string_view text) {
  std::string_view rest = SkipWhitespace(text);
  if (StartsWithNoCase(rest, "[playlist]")) return Kind::Pls;
  if (StartsWithNoCase(rest, "#EXTM3U")) return M3uFlavour(rest);
  // An XML root, after any declaration, comments and document type.
  while (rest.starts_with("<?") || rest.starts_with("<!")) {
    const std::string_view closing = rest.starts_with("<!--") ? "-->" : rest.starts_with("<?") ? "?>" : ">";
    const size_t close = rest.find(closing, 2);
    if (close == npos) return Kind::None;
    rest = SkipWhitespace(rest.substr(close + closing.size()));
  }
  if (StartsWithElement(rest, "<playlist")) return Kind::Xspf;
  if (StartsWithElement(rest, "<asx")) return Kind::Asx;
  return Kind::None;
}

// Audio and other binary data: control bytes that text does not hold, or the first bytes
// of an ID3 tag, an Ogg page, a FLAC stream or an MPEG audio frame.
bool LooksBinary(std::string_view text) {
  if (text.starts_with("ID3") || text.starts_with("OggS") || text.starts_with("fLaC")) return true;
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
      (static_cast<unsigned char>(text[1]) & 0xE0) == 0xE0)
    return true;
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && !IsAsciiWhitespace(c)) return true;
  return false;
}

bool IsWebUrlLine(std::string_view line) {
  if (!StartsWithNoCase(line, "http://") && !StartsWithNoCase(line, "https://")) return false;
  return line.find_first_of(" \t") == npos;
}

// Whether every line is blank, a '#' comment or an http(s) URL, and one at least is a URL.
// A last line the prefix may have cut short may also be the start of "https://".
bool IsWebUrlLines(std::string_view text) {
  std::string_view whole = text;
  std::string_view cut;
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
    const size_t last_break = text.find_last_of("\r\n");
    whole = last_break == npos ? std::string_view{} : text.substr(0, last_break + 1);
    cut = TrimAsciiWhitespace(text.substr(whole.size()));
  }
  bool any = false;
  LineReader lines(whole);
  while (const std::optional<std::string_view> raw = lines.Next()) {
    const std::string_view line = TrimAsciiWhitespace(*raw);
    if (line.empty() || line.front() == '#') continue;
    if (!IsWebUrlLine(line)) return false;
    any = true;
  }
  if (cut.empty() || cut.front() == '#') return any;
  if (IsWebUrlLine(cut)) return true;
  const bool starts_a_url = StartsWithNoCase("https://", cut) || StartsWithNoCase("http://", cut);
  return any && starts_a_url;
}

Kind KindOfExtension(std::string_view extension, std::string_view text) {
  if (extension == "pls") return Kind::Pls;
  if (extension == "m3u" || extension == "m3u8") return M3uFlavour(text);
  if (extension == "xspf") return Kind::Xspf;
  if (extension == "asx") return Kind::Asx;
  return Kind::None;
}

}  // namespace

std::string MediaTypeOf(std::string_view content_type) {
  return AsciiLowerCase(TrimAsciiWhitespace(content_type.substr(0, content_type.find(';'))));
}

std::string UrlExtension(std::string_view url) {
  const std::string_view path = web::SplitUrlReference(url).path;
  const std::string_view segment = path.substr(path.rfind('/') + 1);  // npos + 1 == 0
  const size_t dot = segment.rfind('.');
  return dot == npos ? std::string() : AsciiLowerCase(segment.substr(dot + 1));
}

bool HasHlsTags(std::string_view text) noexcept {
  LineReader lines(text);
  while (const std::optional<std::string_view> line = lines.Next())
    if (StartsWithNoCase(TrimAsciiWhitespace(*line), "#EXT-X-")) return true;
  return false;
}

Kind DetectKind(std::string_view content_type, std::string_view url, std::string_view body_prefix) {
  const std::string text = BodyText(body_prefix);
  const std::string type = MediaTypeOf(content_type);

  if (IsOneOf(type, {"audio/x-scpls", "application/pls+xml"})) return Kind::Pls;
  if (IsOneOf(type,
              {"audio/mpegurl", "audio/x-mpegurl", "application/vnd.apple.mpegurl", "application/x-mpegurl"}))
    return M3uFlavour(text);
  if (type == "application/xspf+xml") return Kind::Xspf;
  if (IsOneOf(type, {"audio/x-ms-asx", "video/x-ms-asx"})) return Kind::Asx;
  // Also the type of real ASF audio: a playlist only when the body is markup.
  if (type == "video/x-ms-asf") return SkipWhitespace(text).starts_with('<') ? Kind::Asx : Kind::None;
  if (IsAudioType(type)) return Kind::None;

  if (const Kind signed_kind = SniffSignature(text); signed_kind != Kind::None) return signed_kind;
  if (type != "text/html" && !LooksBinary(text)) {
    if (const Kind by_name = KindOfExtension(UrlExtension(url), text); by_name != Kind::None) return by_name;
  }
  if (IsWebUrlLines(text)) return Kind::M3u;
  return Kind::None;
}

}  // namespace sonavire::playlist
