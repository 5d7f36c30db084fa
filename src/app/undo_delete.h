#pragma once
// The Undo offered after a preset is deleted: the rule about time (the offer stands for
// kOffered after the delete, and a newer delete replaces it), without a widget, on a
// Timekeeper that tests replace with one of their own. UI thread only (no locks); only
// std::bad_alloc escapes.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "player/player.h"
#include "presets/presets.h"

namespace sonavire::app {

// The time, and one call back at a time of the caller's choosing.
class Timekeeper {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  virtual ~Timekeeper() = default;
  virtual TimePoint Now() const = 0;
  // Calls wake once, from the event loop, at when or soon after, in place of the call
  // asked for before; Cancel drops the call asked for.
  virtual void WakeAt(TimePoint when, std::function<void()> wake) = 0;
  virtual void Cancel() = 0;
};

// The steady clock and a single-shot QTimer of the UI thread.
class QtTimekeeper : public Timekeeper {
 public:
  QtTimekeeper();
  TimePoint Now() const override { return Clock::now(); }
  void WakeAt(TimePoint when, std::function<void()> wake) override;
  void Cancel() override;

 private:
  QTimer timer_;
  std::function<void()> wake_;
};

class DeleteUndo {
 public:
  static constexpr std::chrono::milliseconds kOffered{10'000};

  // What was deleted: every value of the preset (its id too) and whether it was the
  // active preset then.
  struct Deleted {
    TRadioPreset preset;
    bool was_active = false;
  };

  // changed: the offer began or ended (a newer delete, Take, Withdraw or its time up).
  DeleteUndo(std::unique_ptr<Timekeeper> time, std::function<void()> changed);
  // Tests: the time from there on (an offer standing now is withdrawn).
  void UseTimekeeper(std::unique_ptr<Timekeeper> time);

  // preset (a copy taken before Remove) was deleted: Undo is offered for it, from now
  // for kOffered, in place of any earlier offer.
  void Offer(const TRadioPreset& preset, bool was_active);
  // Whether Undo is offered now.
  bool Offered() const;
  // The preset offered, while Offered().
  const TRadioPreset* Preset() const;
  // Ends the offer; what was deleted, when it was still offered.
  std::optional<Deleted> Take();
  // Ends the offer (the presets are going away, say).
  void Withdraw();

 private:
  void Wake();
  void End();

  std::unique_ptr<Timekeeper> time_;
  std::function<void()> changed_;
  std::optional<Deleted> offer_;
  Timekeeper::TimePoint ends_{};
};

// Puts deleted back into presets (TPresets::Restore). The preset, or null when a preset of
// its URL is there again; active_again tells whether it is to be the active preset again:
// it was, none is now, and now shows the player still on its stream (playing or joining
// it again), so the listener sees its name and it goes on learning.
struct RestoredPreset {
  TRadioPreset* preset = nullptr;
  bool active_again = false;
};
RestoredPreset RestoreDeleted(TPresets& presets, const DeleteUndo::Deleted& deleted, bool none_active,
                              const engine::PlayerSnapshot& now);

}  // namespace sonavire::app
