#pragma once
// What a parsed playlist gives the engine: its stations in order, and the entries it
// refused with the reason for each. Plain value types and one builder the parsers share.
// Not thread-safe (a value per parse); throws only std::bad_alloc.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonavire::playlist {

// More entries than this in one playlist are left out (with a note among the refusals).
constexpr size_t kMaxEntries = 10'000;

struct Entry {
  std::string url;    // absolute, http or https
  std::string title;  // as the playlist names the station; may be empty
  bool operator==(const Entry&) const = default;
};

struct Refused {
  std::string entry;   // the entry as written (ShownEntry); empty for a note on the whole playlist
  std::string detail;  // a line for the user saying why
  bool operator==(const Refused&) const = default;
};

struct Parsed {
  std::vector<Entry> entries;
  std::vector<Refused> refused;

  // Why this playlist gives nothing to play: empty when it has entries; else the last
  // refusal of an entry, else the last note on the whole playlist, else "The playlist
  // lists no stations."
  std::string FailureDetail() const;
};

// Collects the entries of one playlist as its parser finds them: each is judged
// (JudgeEntry) and kept or refused; after kMaxEntries the parser is told to stop.
class EntryCollector {
 public:
  explicit EntryCollector(std::string_view base_url) : base_url_(base_url) {}

  // One entry as written (blanks around it removed) with its title. Returns false once
  // the playlist has reached kMaxEntries: this entry and any later ones are left out.
  // An empty entry is skipped (returns true).
  bool Add(std::string_view written, std::string_view title);
  // A note on the whole playlist, e.g. that it is too large to read.
  void Note(std::string detail);
  // Notes, once, that entries beyond kMaxEntries were left out.
  void NoteLeftOut();

  Parsed Take() && { return std::move(parsed_); }

 private:
  std::string base_url_;
  Parsed parsed_;
  size_t count_ = 0;
  bool left_out_ = false;
};

}  // namespace sonavire::playlist
