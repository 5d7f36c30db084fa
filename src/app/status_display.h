#pragma once
// Showing one status pass in the window: the memo, the info panel's captions and the
// processor load, and the spectrum strip's colours. Everything shown is plain text (the
// labels and the memo never read markup). UI thread only.

#include <QColor>
#include <QLocale>
#include <QRect>
#include <QString>

#include "presenter/status_view.h"

class QPlainTextEdit;
class QWidget;

namespace sonavire::app {

struct TfrmMainUi;

// The bars' colour while a stream plays; the strip is black otherwise.
inline QColor SpectrumBarColour() { return QColor(255, 255, 0); }
// Gap between a right-aligned label and the info panel's right edge.
inline constexpr int kRightAlignMargin = 4;

// The memo (mRawData) as last set by the status pass. text is replaced only when it
// differs from what the pass set last time, so an unchanged pass keeps the scroll
// position and the selection; carriage returns show as line breaks.
class MemoShown {
 public:
  // Returns whether the memo's contents were replaced.
  bool Show(QPlainTextEdit& memo, const QString& text);

 private:
  QString shown_;
};

// "CPU Usage: " and percent with one decimal in locale's number format: its decimal
// separator, and its group separator unless locale omits group separators.
QString CpuUsageCaption(double percent, const QLocale& locale);

// Moves label so its right edge is kRightAlignMargin pixels inside its parent's width;
// its top stays.
void AlignRightInParent(QWidget& label);

// Space between the station name and the genre on their line.
inline constexpr int kNameGenreGap = 8;

// Where the station name and the genre go on the line they share, which runs from left to
// right (exclusive): the genre at the right end, as wide as genre_width up to half the
// line; the name from left up to kNameGenreGap before the genre (over the whole line when
// the genre is empty, genre_width 0). Widths never go below 0. Pure.
struct SharedLine {
  int name_width = 0;
  int genre_left = 0;
  int genre_width = 0;
};
SharedLine ShareLine(int left, int right, int genre_width);

// Places lblStation and lblGenre on their line in the info panel (ShareLine from the
// name's left to kRightAlignMargin inside the panel), each one line high.
void PlaceNameAndGenre(const TfrmMainUi& ui);

// Copies what view shows into the memo, lblStation, lblGenre, lblPlaying, lblTime (only
// when view has a time: an idle pass keeps the last one) and lblCPUUsage (default
// QLocale's number format, which is the system's unless a default has been set), then
// right-aligns lblCPUUsage, places the name and the genre (PlaceNameAndGenre) and has the
// application's hint re-read, since a label's hint follows its caption. Status panel 1 is
// left to the caller.
void ShowStatusView(const TfrmMainUi& ui, const StatusView& view, MemoShown& memo);

}  // namespace sonavire::app
