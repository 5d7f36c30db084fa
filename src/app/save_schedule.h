#pragma once
// When the preset file is saved in the background: the rule about time, without a timer
// or a widget, so tests drive it with times of their own (AutoSave reads them from a
// Timekeeper). UI thread only (no locks); nothing throws.
//
// The rule (a maximum delay, not a debounce): a save is due kDelay after the first change
// that is not saved yet, whatever comes after it. So
// - one change is saved about kDelay after it;
// - a burst of changes within kDelay goes out in one save, kDelay after its first change;
// - a steady stream of changes (a value learned twice a second, say) is saved once every
//   kDelay or a little more: never more often, and never put off for ever, as a delay that
//   started again at each change would be;
// - saves are at least kDelay apart, since the first change after a save comes after it.
// A save that failed leaves its changes unsaved but is not tried again on its own: the
// next change makes a save due kDelay later (so a failing save is tried at most once
// every kDelay), and the close saves in any case.

#include <chrono>
#include <optional>

#include "base/timekeeper.h"

namespace sonavire::app {

class SaveSchedule {
 public:
  using TimePoint = Timekeeper::TimePoint;
  static constexpr std::chrono::milliseconds kDelay{2000};

  // Something SaveToFile writes changed at now.
  void Changed(TimePoint now);
  // When the next save is due; nullopt while none is (nothing unsaved, or a save failed
  // and nothing changed since).
  std::optional<TimePoint> Due() const { return due_; }
  // A save is due at now (Due() has come).
  bool IsDue(TimePoint now) const { return due_ && now >= *due_; }
  // The file now holds every change made so far: nothing is due.
  void Saved();
  // The save failed: the changes stay unsaved and nothing is due until the next change.
  // Returns true for the first failure since the last save that worked (or since the
  // start), so the listener is told once, not at every try.
  bool Failed();
  // Changes were made that no save has written yet.
  bool Unsaved() const { return unsaved_; }

 private:
  bool unsaved_ = false;
  bool failing_ = false;
  std::optional<TimePoint> due_;
};

}  // namespace sonavire::app
