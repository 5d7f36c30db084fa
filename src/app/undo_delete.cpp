/*
 * Holds at most one deleted preset together with the time its offer ends. Whether it still stands
 * is judged by the clock, not by the timer, so an expired offer counts as gone even before Wake
 * runs. Take, Withdraw and Wake finish an offer through End, which clears it, cancels the wake-up
 * and reports the change.
 */
#include "app/undo_delete.h"

#include <utility>

namespace sonavire::app {

DeleteUndo::DeleteUndo(std::unique_ptr<Timekeeper> time, std::function<void()> changed)
    : time_(std::move(time)), changed_(std::move(changed)) {}

void DeleteUndo::UseTimekeeper(std::unique_ptr<Timekeeper> time) {
  // This comes first so that the wake-up is cancelled on the timekeeper that holds it, before that
  // one is replaced.
  Withdraw();
  time_ = std::move(time);
}

void DeleteUndo::Offer(const TRadioPreset& preset, bool was_active) {
  offer_.emplace(Deleted{preset, was_active});
  ends_ = time_->Now() + kOffered;
  time_->WakeAt(ends_, [this] { Wake(); });
  // Reported last, when the preset and its end time are both set, because the callback may ask
  // Offered at once.
  changed_();
}

bool DeleteUndo::Offered() const { return offer_.has_value() && time_->Now() < ends_; }

const TRadioPreset* DeleteUndo::Preset() const { return Offered() ? &offer_->preset : nullptr; }

std::optional<DeleteUndo::Deleted> DeleteUndo::Take() {
  if (!Offered()) {
    if (offer_) End();
    return std::nullopt;
  }
  // Moved out before End, which clears the stored offer.
  std::optional<Deleted> taken = std::move(offer_);
  End();
  return taken;
}

void DeleteUndo::Withdraw() {
  if (offer_) End();
}

void DeleteUndo::Wake() {
  if (!offer_) return;
  // A timer may wake a little early: it waits again for the rest.
  if (time_->Now() < ends_)
    time_->WakeAt(ends_, [this] { Wake(); });
  else
    End();
}

void DeleteUndo::End() {
  offer_.reset();
  time_->Cancel();
  changed_();
}

RestoredPreset RestoreDeleted(TPresets& presets, const DeleteUndo::Deleted& deleted, bool none_active,
                              const engine::PlayerSnapshot& now) {
  RestoredPreset restored;
  restored.preset = presets.Restore(deleted.preset);
  restored.active_again =
      restored.preset != nullptr && deleted.was_active && none_active && now.url == deleted.preset.URL &&
      (now.state == engine::PlayerState::Playing || now.state == engine::PlayerState::Reconnecting);
  return restored;
}

}  // namespace sonavire::app
