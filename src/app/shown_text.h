#pragma once
// Turning bytes from a server, the preset file or the user into what the window shows.
// Untrusted text is always shown by plain-text widgets (labels, hint windows and panels
// set to plain text): never parsed as markup, never an image load. Where the toolkit
// decides by itself whether a text is markup (tooltips, status tips, "What's this?"),
// the text goes through TipText. Pure; any thread.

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

// text as a tooltip, a status tip or a "What's this?" text (QWidget::setToolTip, an
// item's Qt::ToolTipRole, ...). The toolkit shows those as markup whenever they look like
// it (Qt::mightBeRichText): "<img src=...>" in a station's title would load a file, and
// one as wide and high as it likes would take gigabytes for its pixels. So every text is
// given to it as markup of our own: one paragraph that keeps spaces and line breaks (a
// carriage return is one too, as in WithLineBreaks) with the text escaped inside, which
// the toolkit shows as exactly the characters of text. An empty text stays empty: no
// tooltip.
QString TipText(const QString& text);

}  // namespace sonavire::app
