#pragma once
// The preset file saved in the background, soon after each change (SaveSchedule's rule:
// within SaveSchedule::kDelay of the first unsaved change, at most once per kDelay), on a
// Timekeeper of the UI thread (a precise QTimer, or the tests' own). The close still saves
// as before; this only keeps a crash or a kill from losing what changed since. UI thread
// only.
//
// A background save that fails is not shown in a box (it could come every few seconds):
// the listener is told once, through tell, until a save works again; the changes stay
// unsaved, the next change tries again kDelay later, and the close tries in any case
// (and shows its box when that fails too).

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "app/save_schedule.h"
#include "base/timekeeper.h"

namespace sonavire::app {

class AutoSave : public QObject {
 public:
  // save writes the file, throwing on failure (IniWriteError, or any exception);
  // tell shows the message of a failure to the listener.
  AutoSave(std::function<void()> save, std::function<void(const QString&)> tell, QObject* parent);
  // Tests: the time from there on, given while no save is waited for (before the first
  // change, say): a due time of the old clock means nothing to the new one.
  void UseTimekeeper(std::unique_ptr<Timekeeper> time);

  // Something the file holds changed: a save becomes due (see SaveSchedule).
  void Changed();
  // The file was written another way (the close) and holds everything: nothing is due.
  void Saved();
  bool Unsaved() const { return schedule_.Unsaved(); }
  // Whether a save is waited for.
  bool Pending() const { return armed_; }

  // The message tell gets for a failed save: the error's text and what happens next.
  static QString FailureText(const QString& error);

 private:
  void Arm();
  void Tick();

  std::function<void()> save_;
  std::function<void(const QString&)> tell_;
  SaveSchedule schedule_;
  std::unique_ptr<Timekeeper> time_;
  bool armed_ = false;  // a wake is asked of time_
};

}  // namespace sonavire::app
