#pragma once
// SIGTERM and SIGINT (a session logging out, Ctrl+C in a terminal) as a request to close
// the window: the presets are saved and the program quits as after a close.
//
// The signal handler only writes a byte to a socket pair; the byte is read on the UI
// thread, through the event loop, which then emits quitRequested. One object per
// process: the handlers are the process's. UI thread only.

#include <QObject>

#include <array>

class QSocketNotifier;

namespace sonavire::app {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers for SIGTERM and SIGINT; throws std::system_error when the
  // socket pair or a handler cannot be set up.
  explicit QuitSignals(QObject* parent = nullptr);
  // Puts back the handlers that were there before.
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 signals:
  void quitRequested();

 private:
  std::array<int, 2> sockets_{-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace sonavire::app
