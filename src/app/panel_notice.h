#pragma once
// A message for status panel 1 that stays for a while (a file that cannot be written,
// say), even though the status pass renews the panel every 500 ms. The hold is read from
// a Timekeeper (the steady clock, or the tests' own). UI thread only.

#include <QString>

#include <memory>
#include <optional>

#include "base/timekeeper.h"

namespace sonavire::app {

class TStatusBar;

class PanelNotice {
 public:
  // How long a notice keeps the panel.
  static constexpr int kHoldMs = 10'000;

  PanelNotice(TStatusBar& status_bar, int panel);
  // Tests: the time from there on (a notice shown now holds by the new time from now).
  void UseTimekeeper(std::unique_ptr<Timekeeper> time);

  // Shows text in the panel now and keeps it there for kHoldMs.
  void Show(const QString& text);
  // What the status pass would show: shown unless a notice holds the panel.
  void SetPassText(const QString& text);
  bool Holding() const;

 private:
  TStatusBar& status_bar_;
  int panel_;
  std::unique_ptr<Timekeeper> time_;
  std::optional<Timekeeper::TimePoint> shown_;  // when the notice was shown; none when there is none
};

}  // namespace sonavire::app
