#pragma once
// The application object. Its default error handler shows, in the application's error
// box (ShowApplicationError), any exception that leaves an event handler, and the event
// stops there. UI thread only.

#include <QApplication>

namespace sonavire::app {

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace sonavire::app
