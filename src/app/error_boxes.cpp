/*
 * Shows error text in critical message boxes, either holding the caller until the box is closed or
 * returning at once, and picks the window a box belongs over. RunGuarded chains the parts: it
 * catches what a handler throws, ExceptionMessage turns that into text, and ShowApplicationError
 * adds the caption and full stop. Nothing is kept between calls.
 */
#include "app/error_boxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "app/shown_text.h"

namespace sonavire::app {
namespace {

void ShowCriticalBox(QWidget* parent, const QString& caption, const QString& text) {
  // The box can live on the stack because exec() returns only once it is closed.
  QMessageBox box(QMessageBox::Critical, caption, WithLineBreaks(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Whether window is main_window or one of its windows (a child window, at any depth).
bool IsWindowOf(const QWidget& main_window, const QWidget* window) {
  for (const QWidget* w = window; w != nullptr; w = w->parentWidget())
    if (w == &main_window) return true;
  return false;
}

}  // namespace

QString ApplicationTitle(const QString& file_name) {
  const qsizetype dot = file_name.indexOf(QLatin1Char('.'));
  const QString stem = dot < 0 ? file_name : file_name.left(dot);
  if (stem.isEmpty()) return stem;
  return stem.left(1) + stem.mid(1).toLower();
}

QString MessageWithFullStop(const QString& message) {
  // This compares character codes: "!" (33) and "." (46) add nothing, while "e" (101) and "?" (63)
  // get a full stop. back() needs a character, hence the empty test first.
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  ShowCriticalBox(parent, QStringLiteral("Error"), text);
}

void OpenErrorBox(QWidget* parent, const QString& text) {
  // On the heap, because show() returns at once and the box must outlive this call;
  // WA_DeleteOnClose then frees it.
  auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), WithLineBreaks(text),
                              QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
}

QWidget* ErrorBoxParent(QWidget& main_window, QWidget* origin) {
  QWidget* active = QApplication::activeWindow();
  // A box in front (another failure's, say) is over the window the listener was in.
  while (qobject_cast<QMessageBox*>(active) != nullptr)
    active = active->parentWidget() != nullptr ? active->parentWidget()->window() : nullptr;
  if (active != nullptr && active->isVisible() && IsWindowOf(main_window, active)) return active;
  // origin may be a control inside a window, so its window() is what the box goes over.
  if (origin != nullptr && origin->isVisible() && IsWindowOf(main_window, origin)) return origin->window();
  return &main_window;
}

void ShowApplicationError(const QString& message) {
  const QString file_name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  ShowCriticalBox(QApplication::activeWindow(), ApplicationTitle(file_name), MessageWithFullStop(message));
}

QString ExceptionMessage(std::exception_ptr error) {
  try {
    // error must not be null. Rethrowing it lets the handlers below sort it by type.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return ShownText(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

bool RunGuarded(const std::function<void()>& handler) {
  std::exception_ptr error;
  try {
    handler();
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) return true;
  // The box runs its own event loop; it is shown outside the catch block.
  ShowApplicationError(ExceptionMessage(error));
  return false;
}

}  // namespace sonavire::app
