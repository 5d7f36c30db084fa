#include "app/application.h"

#include <exception>

#include "app/error_boxes.h"

namespace sonavire::app {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  std::exception_ptr error;
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    error = std::current_exception();
  }
  ShowApplicationError(ExceptionMessage(error));
  return false;
}

}  // namespace sonavire::app
