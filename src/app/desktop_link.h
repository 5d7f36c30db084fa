#pragma once
// The window's place on the desktop: MPRIS (media keys, the desktop's player controls), a
// notification for each new title while the window is not the active one (unless the
// [Sonavire] Notifications key turns them off), the sleep inhibitor while a station
// plays, and links handed over by later starts. Each service hears of every change of
// TfrmMain::NowPlaying; their commands become the window's own.
//
// Without a session or system bus the services do nothing, quietly. UI thread only; made
// after the window and gone before it.

#include <QDBusConnection>
#include <QObject>

namespace sonavire::desktop {
class MprisService;
class SingleInstance;
class SleepInhibitor;
class TitleNotifier;
}  // namespace sonavire::desktop

namespace sonavire::app {

class TfrmMain;

class DesktopLink : public QObject {
  Q_OBJECT
 public:
  // instance: the claim of this start, served from now on; may be null (tests).
  DesktopLink(TfrmMain& window, desktop::SingleInstance* instance,
              QDBusConnection session_bus = QDBusConnection::sessionBus(),
              QDBusConnection system_bus = QDBusConnection::systemBus());
  ~DesktopLink() override;

  desktop::MprisService& Mpris() const { return *mpris_; }
  desktop::TitleNotifier& Notifier() const { return *notifier_; }
  desktop::SleepInhibitor& Inhibitor() const { return *inhibitor_; }

 private:
  void Changed();

  TfrmMain& window_;
  desktop::MprisService* mpris_;  // children of this object
  desktop::TitleNotifier* notifier_;
  desktop::SleepInhibitor* inhibitor_;
};

}  // namespace sonavire::app
