#pragma once
// The walk through a station's playlists: which URL to open next. The engine opens the
// user's URL; when the answer is a playlist it reads it and tells the walk, whose next
// URLs are that playlist's entries, in order, each tried until one plays. An entry may be
// a playlist again: its entries come next, before the later entries of the one that
// listed it (depth first).
//
// Limits: playlists are followed to a depth of WalkLimits::depth (the user's URL is level
// 0, the entries of a playlist at level L are at level L + 1; a playlist at level 5 is
// followed, one at level 6 is refused); a URL already followed as a playlist in this walk
// is refused (a loop), compared in web::NormaliseUrl's form; after WalkLimits::opens URLs the
// walk gives up, so no set of playlists keeps the engine opening URLs for hours.
//
// Each URL carries where it came from, for the addresses it may lead to (see the engine's
// hop_guard.h): the user's URL as the owner says, an entry as the address its playlist
// came from allows.
//
// A pure state machine: no I/O, no clock. Not thread-safe: one owner (the engine's
// connecting thread). Calls out of order (FoundPlaylist or Failed without a URL from Next
// to answer for, or twice for one URL) are ignored. Throws only std::bad_alloc.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "playlist/entries.h"

namespace sonavire::playlist {

struct WalkLimits {
  int depth = 5;    // the deepest level at which a playlist is still followed
  int opens = 100;  // URLs handed out by Next, at most
};

class PlaylistWalk {
 public:
  // may_reach_private: whether url may lead to addresses that are not public (typed by the
  // listener or read from a file of ours: yes).
  explicit PlaylistWalk(std::string url, WalkLimits limits = {}, bool may_reach_private = true);

  // The next URL to open, or nullopt when nothing is left to try. Skips (and notes) an
  // entry that is a playlist already followed.
  std::optional<std::string> Next();

  // The URL just given by Next is a playlist; parsed is what it lists. Its entries are
  // tried next, unless it nests too deep or was followed before. Its refusals, or the lack
  // of any entry, are noted. entries_may_reach_private: whether its entries may lead to
  // addresses that are not public (it came from an address that is not public, or from a
  // file).
  void FoundPlaylist(const Parsed& parsed, bool entries_may_reach_private = true);

  // The URL just given by Next failed (no connection, no audio, ...): detail says why.
  void Failed(std::string detail);

  // Once Next gave nullopt: the line the user sees. The last failure of a URL that was
  // tried, or, when none failed, the last refusal (an entry's scheme, a loop, the depth,
  // an empty playlist). Empty when nothing went wrong.
  std::string FailureDetail() const;

  // The URL most recently given by Next and its level; empty and 0 before the first call
  // and once Next gave nullopt.
  const std::string& Current() const { return current_; }
  int Depth() const { return current_depth_; }
  // Whether Current may lead to addresses that are not public; true when there is none.
  bool CurrentMayReachPrivate() const { return current_may_reach_private_; }
  // The name the playlists give Current: its entry's title, else the title of the entry
  // that led to its playlist, and so on outwards; empty for the user's URL and when no
  // playlist on the way names it.
  const std::string& CurrentTitle() const { return current_title_; }

 private:
  struct Level {
    std::vector<std::string> urls;
    std::vector<std::string> titles;  // of urls, each already its nearest title
    size_t next = 0;
    int depth = 0;                  // of its URLs
    bool may_reach_private = true;  // of its URLs
  };

  WalkLimits limits_;
  std::vector<Level> levels_;                 // the playlists being walked, outermost first
  std::unordered_set<std::string> followed_;  // normalised URLs of the playlists followed
  std::string current_;
  int current_depth_ = 0;
  bool current_may_reach_private_ = true;
  std::string current_title_;
  bool answered_ = true;  // FoundPlaylist or Failed came for current_
  int opens_ = 0;
  std::string last_failure_;
  std::string last_refusal_;
};

}  // namespace sonavire::playlist
