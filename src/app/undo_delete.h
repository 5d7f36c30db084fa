#pragma once
// The Undo offered after a preset is deleted: the rule about time (the offer stands for
// kOffered after the delete, and a newer delete replaces it), without a widget, on a
// Timekeeper (base/timekeeper.h) that tests replace with one of their own. UI thread only
// (no locks); only std::bad_alloc escapes.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/timekeeper.h"
#include "player/player.h"
#include "presets/presets.h"

namespace sonavire::app {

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
