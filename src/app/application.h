#pragma once
// The application object. Its default error handler shows, in the application's error
// box (ShowApplicationError), any exception that leaves an event handler, and the event
// stops there. UI thread only.

#include <QApplication>

namespace sonavire::app {

class TfrmMain;

// Shows window and runs the event loop until the window has closed, as the program's
// entry does: SIGTERM and SIGINT close the window as the user would (QuitSignals).
// Returns the event loop's exit code.
int RunMainWindow(TfrmMain& window);

class Application : public QApplication {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace sonavire::app
