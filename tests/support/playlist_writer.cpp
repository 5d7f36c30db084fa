/*
 * Turns a list of entries into playlist text in one of five formats, and gives the content type,
 * file extension and short name that go with each. WritePlaylist picks the format's writer and
 * hands it a new line builder that already holds the byte order mark, if the style asks for one.
 * The writer adds its lines in order and takes the finished text out at the end.
 */
#include "playlist_writer.h"

namespace sonavire::test {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Goes over the source once and appends to a separate string, so the ampersands it inserts are not
// escaped again: R&B grows from 3 to 7 characters. Input that is already escaped is escaped a
// second time. Other bytes pass through as they are, which keeps multi-byte UTF-8 whole.
std::string EscapeXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char character : text) {
    switch (character) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += character;
    }
  }
  return escaped;
}

// Appends lines, each ended by the style's line end.
class Lines {
 public:
  // The mark goes in before any line, because it counts as a byte order mark only at the very
  // start of the text.
  explicit Lines(const PlaylistStyle& style) : line_end_(style.line_end) {
    if (style.byte_order_mark) text_ = kUtf8ByteOrderMark;
  }
  // Joins the parts with nothing between them, then ends the line, so one call makes one line.
  template <class... Parts>
  void add(const Parts&... parts) {
    (text_.append(parts), ...);
    text_.append(line_end_);
  }
  // Moves the text out, so this is the last call on the object.
  std::string take() { return std::move(text_); }

 private:
  // A view, not a copy: the characters behind the style's line end must outlive this object.
  std::string_view line_end_;
  std::string text_;
};

// Keys are numbered from 1, so two entries give File1 and File2 under NumberOfEntries=2. An
// untitled entry leaves out its Title line but keeps its number.
std::string WritePls(const std::vector<PlaylistEntry>& entries, Lines lines) {
  lines.add("[playlist]");
  lines.add("NumberOfEntries=", std::to_string(entries.size()));
  for (size_t index = 0; index < entries.size(); ++index) {
    const std::string number = std::to_string(index + 1);
    lines.add("File", number, "=", entries[index].url);
    if (!entries[index].title.empty()) lines.add("Title", number, "=", entries[index].title);
    // A length of -1 marks an entry of unknown duration, as a live stream is.
    lines.add("Length", number, "=-1");
  }
  lines.add("Version=2");
  return lines.take();
}

// The plain form drops titles. The extended form writes the #EXTINF line even for an empty title,
// which then ends at the comma.
std::string WriteM3u(const std::vector<PlaylistEntry>& entries, bool extended, Lines lines) {
  if (extended) lines.add("#EXTM3U");
  for (const PlaylistEntry& entry : entries) {
    if (extended) lines.add("#EXTINF:-1,", entry.title);
    lines.add(entry.url);
  }
  return lines.take();
}

// The declaration names UTF-8 whatever bytes the entries hold; nothing is converted.
std::string WriteXspf(const std::vector<PlaylistEntry>& entries, Lines lines) {
  lines.add(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  lines.add(R"(<playlist version="1" xmlns="http://xspf.org/ns/0/">)");
  lines.add("  <trackList>");
  for (const PlaylistEntry& entry : entries) {
    lines.add("    <track>");
    lines.add("      <location>", EscapeXml(entry.url), "</location>");
    if (!entry.title.empty()) lines.add("      <title>", EscapeXml(entry.title), "</title>");
    lines.add("    </track>");
  }
  lines.add("  </trackList>");
  lines.add("</playlist>");
  return lines.take();
}

std::string WriteAsx(const std::vector<PlaylistEntry>& entries, Lines lines) {
  lines.add(R"(<asx version="3.0">)");
  for (const PlaylistEntry& entry : entries) {
    lines.add("  <entry>");
    if (!entry.title.empty()) lines.add("    <title>", EscapeXml(entry.title), "</title>");
    // The URL sits in a double-quoted attribute, so an unescaped quote in it would end the value
    // early.
    lines.add(R"(    <ref href=")", EscapeXml(entry.url), R"("/>)");
    lines.add("  </entry>");
  }
  lines.add("</asx>");
  return lines.take();
}

}  // namespace

std::string WritePlaylist(PlaylistKind kind, const std::vector<PlaylistEntry>& entries,
                          const PlaylistStyle& style) {
  switch (kind) {
    case PlaylistKind::Pls:
      return WritePls(entries, Lines(style));
    case PlaylistKind::M3u:
      return WriteM3u(entries, false, Lines(style));
    case PlaylistKind::ExtendedM3u:
      return WriteM3u(entries, true, Lines(style));
    case PlaylistKind::Xspf:
      return WriteXspf(entries, Lines(style));
    case PlaylistKind::Asx:
      return WriteAsx(entries, Lines(style));
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {};
}

std::string_view PlaylistContentType(PlaylistKind kind) {
  switch (kind) {
    case PlaylistKind::Pls:
      return "audio/x-scpls";
    case PlaylistKind::M3u:
    case PlaylistKind::ExtendedM3u:
      return "audio/x-mpegurl";
    case PlaylistKind::Xspf:
      return "application/xspf+xml";
    case PlaylistKind::Asx:
      return "video/x-ms-asf";
  }
  return {};
}

std::string_view PlaylistExtension(PlaylistKind kind) {
  switch (kind) {
    case PlaylistKind::Pls:
      return ".pls";
    case PlaylistKind::M3u:
    case PlaylistKind::ExtendedM3u:
      return ".m3u";
    case PlaylistKind::Xspf:
      return ".xspf";
    case PlaylistKind::Asx:
      return ".asx";
  }
  return {};
}

std::string_view PlaylistKindName(PlaylistKind kind) {
  switch (kind) {
    case PlaylistKind::Pls:
      return "pls";
    case PlaylistKind::M3u:
      return "m3u";
    case PlaylistKind::ExtendedM3u:
      return "extm3u";
    case PlaylistKind::Xspf:
      return "xspf";
    case PlaylistKind::Asx:
      return "asx";
  }
  return {};
}

Document PlaylistDocument(PlaylistKind kind, const std::vector<PlaylistEntry>& entries,
                          const PlaylistStyle& style) {
  return {.content_type = std::string(PlaylistContentType(kind)),
          .body = WritePlaylist(kind, entries, style)};
}

}  // namespace sonavire::test
