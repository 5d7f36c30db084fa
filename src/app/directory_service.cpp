/*
 * Creates the directory client and the find window on demand and counts plays of presets that have
 * a well-formed directory id. The window borrows the client, so both go through Client().
 */
#include "app/directory_service.h"

#include "app/find_window.h"
#include "app/main_window.h"
#include "directory/directory_servers.h"

namespace sonavire::app {

DirectoryService::DirectoryService(TfrmMain& main) : QObject(&main), main_(main) {
  connect(&main, &TfrmMain::presetOpened, this, &DirectoryService::PresetOpened);
}

// Members are destroyed after this body, so the window goes while client_ still exists. The
// QPointer is null if the window is already gone, and deleting null does nothing.
DirectoryService::~DirectoryService() { delete find_window_.data(); }

directory::DirectoryClient& DirectoryService::Client() {
  // The server setting is read only here; a later change does not reach a client already made.
  if (!client_) {
    directory::DirectoryClient::Options options;
    options.servers =
        directory::ChosenServers(main_.Presets() ? main_.Presets()->Settings.DirectoryServers : "");
    client_ = std::make_unique<directory::DirectoryClient>(std::move(options));
  }
  return *client_;
}

void DirectoryService::ShowFindWindow() {
  if (!find_window_) find_window_ = new FindWindow(main_, Client());
  find_window_->show();
  find_window_->raise();
  find_window_->activateWindow();
}

void DirectoryService::CloseFindWindow() {
  if (find_window_) find_window_->close();
}

void DirectoryService::PresetOpened(uint64_t preset_id) {
  const TRadioPreset* preset = main_.Presets() ? main_.Presets()->FindById(preset_id) : nullptr;
  if (preset != nullptr && directory::IsStationUuid(preset->DirectoryUuid))
    Client().CountClick(preset->DirectoryUuid);
}

}  // namespace sonavire::app
