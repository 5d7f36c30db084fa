/*
 * Reads ASX markup token by token and hands each address it finds to the collector. Refs inside an
 * entry are held back until that entry ends, because its title may come after them; refs outside
 * an entry go to the collector at once, untitled. The loop stops as soon as the collector reports
 * that it is full, and a last flush covers an entry the text never closes.
 */
#include "playlist/asx_parser.h"

#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "playlist/xml_tokenizer.h"

namespace sonavire::playlist {
namespace {

class EntryReader {
 public:
  explicit EntryReader(EntryCollector& out) : out_(out) {}

  // Returns false once the collector is full.
  bool Take(const XmlToken& token) {
    using Type = XmlToken::Type;
    switch (token.type) {
      case Type::StartTag:
        if (AsciiSameText(token.name, "entry")) {
          // A new start tag also ends an entry whose end tag is missing, so the earlier refs don't
          // end up under the next entry's title.
          if (!Flush()) return false;
          in_entry_ = !token.self_closing;
        } else if (AsciiSameText(token.name, "ref") || AsciiSameText(token.name, "entryref")) {
          std::optional<std::string> href = FindAttribute(token.attributes, "href");
          if (!href) return true;
          if (!in_entry_) return out_.Add(*href, "");
          // Bounds what one entry can hold in memory, since the collector counts nothing until the
          // flush.
          if (refs_.size() < kMaxEntries)
            refs_.push_back(std::move(*href));
          else
            out_.NoteLeftOut();
        } else if (in_entry_ && !in_title_ && AsciiSameText(token.name, "title") && !token.self_closing) {
          in_title_ = true;
          text_.clear();
        }
        return true;
      case Type::EndTag:
        if (in_title_ && AsciiSameText(token.name, "title"))
          EndTitle();
        else if (AsciiSameText(token.name, "entry"))
          return Flush();
        return true;
      case Type::Text:
        if (in_title_) AppendXmlText(text_, token);
        return true;
    }
    return true;
  }

  // Ends the open entry, if any, handing its refs on. False once the collector is full.
  bool Flush() {
    if (!in_entry_) return true;
    EndTitle();
    in_entry_ = false;
    for (const std::string& ref : refs_)
      if (!out_.Add(ref, title_)) return false;
    refs_.clear();
    title_.clear();
    return true;
  }

 private:
  void EndTitle() {
    // The first title that isn't blank wins. If its end tag is missing, the text gathered up to
    // the entry's end is used.
    if (in_title_ && title_.empty()) title_ = TrimAsciiWhitespace(text_);
    in_title_ = false;
    text_.clear();
  }

  EntryCollector& out_;
  bool in_entry_ = false;
  bool in_title_ = false;
  std::string text_;
  std::vector<std::string> refs_;
  std::string title_;
};

}  // namespace

void ParseAsx(std::string_view text, EntryCollector& out) {
  EntryReader entries(out);
  XmlTokenizer tokenizer(text);
  while (const std::optional<XmlToken> token = tokenizer.Next())
    if (!entries.Take(*token)) return;
  entries.Flush();
}

}  // namespace sonavire::playlist
