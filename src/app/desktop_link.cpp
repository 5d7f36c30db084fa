/*
 * Connects the window to the desktop services in both directions. Commands from the services
 * arrive through the PlayerControls callbacks and call the window; each nowPlayingChanged runs
 * Changed, which reads the window's state afresh and passes it to the services.
 */
#include "app/desktop_link.h"

#include "app/main_window.h"
#include "desktop/mpris_service.h"
#include "desktop/single_instance.h"
#include "desktop/sleep_inhibitor.h"
#include "desktop/title_notifier.h"

namespace sonavire::app {

DesktopLink::DesktopLink(TfrmMain& window, desktop::SingleInstance* instance, QDBusConnection session_bus,
                         QDBusConnection system_bus)
    : window_(window) {
  // The callbacks capture this, so they are valid only while this object and its window live.
  desktop::PlayerControls controls;
  controls.play = [this] { window_.PlayStation(); };
  controls.stop = [this] { window_.mntmStopClick(); };
  controls.play_adjacent = [this](int step) { window_.PlayAdjacentStation(step); };
  controls.set_volume = [this](int level) { window_.SetVolumeLevel(level); };
  controls.raise = [this] { window_.Raise(); };
  controls.quit = [this] { window_.close(); };
  controls.open_links = [this](const QStringList& links) { window_.OpenLinks(links); };

  mpris_ = new desktop::MprisService(session_bus, controls, this);
  notifier_ = new desktop::TitleNotifier(session_bus, this);
  inhibitor_ = new desktop::SleepInhibitor(system_bus, this);
  if (instance != nullptr) instance->Serve(controls);
  connect(&window_, &TfrmMain::nowPlayingChanged, this, &DesktopLink::Changed);
  // Publishes the state the window already has, which no signal would announce.
  Changed();
}

DesktopLink::~DesktopLink() = default;

void DesktopLink::Changed() {
  const desktop::NowPlaying& now = window_.NowPlaying();
  mpris_->Publish(now);
  const TPresets* presets = window_.Presets();
  // Presets may be null, in which case no notification is asked for; the notifier still gets the
  // state.
  const bool notify = presets != nullptr && presets->Settings.Notifications && !window_.isActiveWindow();
  notifier_->Publish(now, notify);
  inhibitor_->SetPlaying(now.status == desktop::PlaybackStatus::Playing, now.station_name);
}

}  // namespace sonavire::app
