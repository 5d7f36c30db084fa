#pragma once
// Turning bytes from a server, the preset file or the user into what the window shows.
// Untrusted text is always shown by plain-text widgets (labels, hint windows and panels
// set to plain text): never parsed as markup, never an image load. Pure; any thread.

#include <QString>

#include <string>
#include <string_view>

namespace sonavire::app {

// bytes as text: UTF-8 when valid, otherwise Windows-1252 (see ToDisplayUtf8).
QString ShownText(std::string_view bytes);

// The bytes the program stores for text the user typed (UTF-8).
std::string StoredText(const QString& text);

// text with every carriage return, with or without a line feed after it, turned into a
// line feed, so plain-text widgets break the line there.
QString WithLineBreaks(const QString& text);

}  // namespace sonavire::app
