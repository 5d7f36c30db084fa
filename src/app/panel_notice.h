#pragma once
// A message for status panel 1 that stays for a while (a file that cannot be written,
// say), even though the status pass renews the panel every 500 ms. UI thread only.

#include <QElapsedTimer>
#include <QString>

namespace sonavire::app {

class TStatusBar;

class PanelNotice {
 public:
  // How long a notice keeps the panel.
  static constexpr int kHoldMs = 10'000;

  PanelNotice(TStatusBar& status_bar, int panel) : status_bar_(status_bar), panel_(panel) {}

  // Shows text in the panel now and keeps it there for kHoldMs.
  void Show(const QString& text);
  // What the status pass would show: shown unless a notice holds the panel.
  void SetPassText(const QString& text);
  bool Holding() const { return shown_.isValid() && !shown_.hasExpired(kHoldMs); }

 private:
  TStatusBar& status_bar_;
  int panel_;
  QElapsedTimer shown_;  // since the notice was shown; invalid when there is none
};

}  // namespace sonavire::app
