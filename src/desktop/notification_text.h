#pragma once
// The texts of a title notification, made from what the stream and the list say (both
// may come from a station, so both are capped and the body is escaped where the server
// reads markup). Pure functions: any thread, no locks; only std::bad_alloc escapes.

#include <QString>

namespace sonavire::desktop {

// The longest summary or body sent, in UTF-16 code units; a server shows far less.
inline constexpr int kMaxNotificationText = 1024;

// text with &, < and > as the entities a server that reads body markup shows as those
// characters again.
QString EscapeBodyMarkup(const QString& text);

// text cut to at most max_units UTF-16 code units, never between the halves of a
// surrogate pair.
QString CapText(const QString& text, int max_units = kMaxNotificationText);

// The body for a server that reads markup in it (markup) or shows it as it stands.
QString NotificationBody(const QString& station_name, bool markup);

}  // namespace sonavire::desktop
