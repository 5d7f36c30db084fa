#pragma once
// The community directory as the main window uses it: one client for the program, made
// on first use with the servers the user chose (the DirectoryServers setting, or the
// SONAVIRE_DIRECTORY variable; directory/directory_servers.h), the "Find stations"
// window, and the play count of each preset from the directory that is opened for
// playing. UI thread only; a child of the main window.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>

#include "app/find_window.h"
#include "directory/directory_client.h"

namespace sonavire::app {

class TfrmMain;

class DirectoryService : public QObject {
  Q_OBJECT
 public:
  // Counts the plays of main's presets that carry a directory id (TfrmMain::presetOpened).
  explicit DirectoryService(TfrmMain& main);
  // Destroys the find window before the client it uses.
  ~DirectoryService() override;

  // Shows the find window (made on first use), raised and active.
  void ShowFindWindow();
  // Closes the find window, when there is one.
  void CloseFindWindow();
  // The find window; null until ShowFindWindow first ran.
  FindWindow* Window() const { return find_window_; }
  directory::DirectoryClient& Client();

 private:
  void PresetOpened(uint64_t preset_id);

  TfrmMain& main_;
  std::unique_ptr<directory::DirectoryClient> client_;
  QPointer<FindWindow> find_window_;  // a window of main's
};

}  // namespace sonavire::app
