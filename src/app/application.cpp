/*
 * Runs the window's event loop, with quit signals wired to its close, and reports exceptions that
 * escape event handlers.
 */
#include "app/application.h"

#include <exception>

#include "app/error_boxes.h"
#include "app/main_window.h"
#include "app/quit_signals.h"

namespace sonavire::app {

int RunMainWindow(TfrmMain& window) {
  QuitSignals quit_signals;
  QObject::connect(&quit_signals, &QuitSignals::quitRequested, &window, &QWidget::close);
  window.show();
  return Application::exec();
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  std::exception_ptr error;
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    error = std::current_exception();
  }
  // Shown after the catch block has ended; the exception_ptr keeps the exception alive until its
  // message is read.
  ShowApplicationError(ExceptionMessage(error));
  return false;
}

}  // namespace sonavire::app
