#pragma once
// Which titles go into the history, and when: a pure state machine fed with what the
// window shows (Heard) at moments it is given, and asked again by Tick.
//
// A title is recorded once it has been heard for kHeardEnough in all, with the moment it
// was first shown and the station's name as last shown. Heard time runs while a station
// is under way with that title showing. Until then:
//   - the title changing, the station changing or the player stopping (not under way)
//     drops it unheard;
//   - the title going blank while the same station stays under way (a reconnect, a
//     rebuffer) only pauses it: when the same title comes back on that station with no
//     other title between, it goes on where it was. Once recorded, that return is the
//     same entry, not a second one.
// A station is known by its URL; its name may change as it is learned.
//
// Not thread-safe: one thread (the window's) feeds it. No clock of its own (the window
// reads the moments from a Timekeeper, base/timekeeper.h); never throws but
// std::bad_alloc.

#include <chrono>
#include <optional>
#include <string>

#include "history/entry.h"

namespace sonavire::history {

inline constexpr std::chrono::seconds kHeardEnough{10};

// What the window shows, as far as the history cares.
struct Heard {
  bool under_way = false;  // a station connects, plays, rebuffers or reconnects
  std::string station_name;
  std::string station_url;
  std::string title;  // empty while none shows
};

class Listening {
 public:
  // What shows from now on. Gives the entry to write when this completes the heard time
  // of the title showing until now (before it changed or stopped).
  std::optional<Entry> Observe(const Moment& now, const Heard& heard);
  // Gives the entry when the title showing has been heard long enough by now.
  std::optional<Entry> Tick(const Moment& now);
  // When Tick will next give an entry if nothing changes; nothing when no title is being
  // heard towards its entry.
  std::optional<std::chrono::steady_clock::time_point> Due() const;

 private:
  struct Candidate {
    std::string station_url;
    std::string station_name;  // as last shown
    std::string title;
    LocalTime started;
    std::chrono::steady_clock::duration heard_before{};  // until the last pause
    // Since when it is heard again; nothing while paused.
    std::optional<std::chrono::steady_clock::time_point> heard_since;
    bool recorded = false;
  };

  // Heard time as of now, the running stretch included.
  static std::chrono::steady_clock::duration HeardBy(const Candidate& candidate,
                                                     std::chrono::steady_clock::time_point now);
  // The entry when the candidate has been heard long enough by now and is not recorded.
  std::optional<Entry> RecordIfDue(std::chrono::steady_clock::time_point now);

  std::optional<Candidate> candidate_;
};

}  // namespace sonavire::history
