#pragma once
// The program's two kinds of error box, and the guard that routes an exception escaping a
// window handler to the application's error box. UI thread only.

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace sonavire::app {

// The application's title: file_name up to its first ".", its first character as it is
// and every later one in lower case ("SONAVIRE.bin" -> "Sonavire"). Pure.
QString ApplicationTitle(const QString& file_name);

// message, with a full stop added when its last character sorts above "." (so "...",
// "done." and "x!" stay as they are). Pure.
QString MessageWithFullStop(const QString& message);

// Modal box with caption "Error", error icon and OK; text shown plain, carriage returns as
// line breaks. Returns when the user has closed it.
void ShowErrorBox(QWidget* parent, const QString& text);

// The same box, shown without waiting: it is modal to the application, but the caller
// goes on and the event loop is not nested (the box deletes itself once closed). Use it
// where the window must keep answering, such as a failed connection.
void OpenErrorBox(QWidget* parent, const QString& text);

// Where a box about the main window's work goes, so that it never brings the main window
// over the window the listener is in: the active window when it is main_window or a
// window of its own (Find stations, History), a message box in front standing for the
// window it is over; else origin (the window the action was asked from) while it
// shows; else main_window.
QWidget* ErrorBoxParent(QWidget& main_window, QWidget* origin);

// The application's error box: modal, error icon, OK; caption ApplicationTitle of the
// running executable's file name; text MessageWithFullStop(message), shown plain.
void ShowApplicationError(const QString& message);

// The text an escaping exception shows: what() as bytes made text, or a fixed text for
// exceptions that are not std::exception.
QString ExceptionMessage(std::exception_ptr error);

// Runs handler; an exception it throws is shown with ShowApplicationError and goes no
// further, so the event that ran the handler stops there. Returns true when the handler
// ran to its end.
bool RunGuarded(const std::function<void()>& handler);

}  // namespace sonavire::app
