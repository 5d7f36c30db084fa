/*
 * Follows the tags of an XSPF text and hands each track's locations to the collector with the
 * track's title. TrackReader keeps one open track and at most one open field; text is gathered
 * while a field is open, and EndField stores it. A track goes out at its end tag, at the next
 * track's start or at the end of the text, because its title may stand after its locations.
 */
#include "playlist/xspf_parser.h"

#include <string>
#include <vector>

#include "base/ascii.h"
#include "playlist/xml_tokenizer.h"

namespace sonavire::playlist {
namespace {

class TrackReader {
 public:
  explicit TrackReader(EntryCollector& out) : out_(out) {}

  // Returns false once the collector is full.
  bool Take(const XmlToken& token) {
    using Type = XmlToken::Type;
    // Extensions are counted before anything else is looked at, so nested ones close in step and a
    // track inside them stays unseen.
    if (token.type == Type::StartTag && AsciiSameText(token.name, "extension")) {
      if (!token.self_closing) ++extension_depth_;
      return true;
    }
    if (token.type == Type::EndTag && AsciiSameText(token.name, "extension")) {
      // A stray end tag must not take the depth below zero, or the next extension would not be
      // skipped.
      if (extension_depth_ > 0) --extension_depth_;
      return true;
    }
    if (extension_depth_ > 0) return true;

    switch (token.type) {
      case Type::StartTag:
        if (AsciiSameText(token.name, "track")) {
          if (!Flush()) return false;
          in_track_ = !token.self_closing;
        } else if (in_track_ && field_ == Field::None && !token.self_closing) {
          // Tags inside an open field don't get here, so <title>a<b>c</b></title> keeps its text
          // and gives "ac".
          if (AsciiSameText(token.name, "location")) field_ = Field::Location;
          if (AsciiSameText(token.name, "title")) field_ = Field::Title;
          text_.clear();
        }
        return true;
      case Type::EndTag:
        if (field_ == Field::Location && AsciiSameText(token.name, "location"))
          EndField();
        else if (field_ == Field::Title && AsciiSameText(token.name, "title"))
          EndField();
        else if (AsciiSameText(token.name, "track"))
          return Flush();
        return true;
      case Type::Text:
        if (field_ != Field::None) AppendXmlText(text_, token);
        return true;
    }
    return true;
  }

  // Ends the open track, if any, handing its locations on. False once the collector is full.
  bool Flush() {
    if (!in_track_) return true;
    // Stores a location or title still open when the track ends.
    EndField();
    in_track_ = false;
    for (const std::string& location : locations_)
      if (!out_.Add(location, title_)) return false;
    locations_.clear();
    title_.clear();
    return true;
  }

 private:
  enum class Field { None, Location, Title };

  void EndField() {
    if (field_ == Field::Location) {
      // Bounds what one track can hold in memory before it is handed on.
      if (locations_.size() < kMaxEntries)
        locations_.emplace_back(TrimAsciiWhitespace(text_));
      else
        out_.NoteLeftOut();
    }
    // Only a title with content counts as the first, so a blank one leaves room for the next.
    if (field_ == Field::Title && title_.empty()) title_ = TrimAsciiWhitespace(text_);
    field_ = Field::None;
    text_.clear();
  }

  EntryCollector& out_;
  int extension_depth_ = 0;
  bool in_track_ = false;
  Field field_ = Field::None;
  std::string text_;
  std::vector<std::string> locations_;
  std::string title_;
};

}  // namespace

void ParseXspf(std::string_view text, EntryCollector& out) {
  TrackReader tracks(out);
  XmlTokenizer tokenizer(text);
  while (const std::optional<XmlToken> token = tokenizer.Next())
    if (!tracks.Take(*token)) return;
  tracks.Flush();
}

}  // namespace sonavire::playlist
