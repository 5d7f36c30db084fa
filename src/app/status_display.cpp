/*
 * Carries one status view into the widgets. ShowStatusView sets the memo and the captions first
 * and the positions afterwards, because the genre's share of the line is computed from the width
 * of its new caption. ShareLine does the arithmetic for that line and PlaceNameAndGenre applies it
 * to the two labels.
 */
#include "app/status_display.h"

#include <QPlainTextEdit>

#include <algorithm>

#include "app/hints.h"
#include "app/label.h"
#include "app/main_window_ui.h"
#include "app/shown_text.h"
#include "presenter/cpu_usage.h"

namespace sonavire::app {

// The remembered text starts empty, so an empty first text counts as unchanged and leaves the memo
// as it is.
bool MemoShown::Show(QPlainTextEdit& memo, const QString& text) {
  // Compared with what was set, not with what the memo gives back: the document turns
  // some characters (a no-break space, for one) into others.
  if (text == shown_) return false;
  // The text is kept as it came, before WithLineBreaks, so the next pass compares like with like.
  shown_ = text;
  memo.setPlainText(WithLineBreaks(text));
  return true;
}

QString CpuUsageCaption(double percent, const QLocale& locale) {
  const QString group =
      locale.numberOptions().testFlag(QLocale::OmitGroupSeparator) ? QString() : locale.groupSeparator();
  // The separators are handed over as UTF-8 strings, not single characters, since a locale may use
  // one outside ASCII, such as a no-break space.
  return QString::fromStdString(
      FormatCpuUsage(percent, locale.decimalPoint().toStdString(), group.toStdString()));
}

void AlignRightInParent(QWidget& label) {
  const QWidget* parent = label.parentWidget();
  if (parent == nullptr) return;
  label.move(parent->width() - label.width() - kRightAlignMargin, label.y());
}

// For left 10, right 210 and a genre 150 wide, the line is 200, the genre is cut to 100 and starts
// at 110, and the name gets 110 - 8 - 10 = 92. When right lies before left, the line counts as 0
// and both widths come out 0.
SharedLine ShareLine(int left, int right, int genre_width) {
  const int line = std::max(right - left, 0);
  SharedLine shared;
  shared.genre_width = std::clamp(genre_width, 0, line / 2);
  shared.genre_left = left + line - shared.genre_width;
  const int gap = shared.genre_width > 0 ? kNameGenreGap : 0;
  shared.name_width = std::max(shared.genre_left - gap - left, 0);
  return shared;
}

void PlaceNameAndGenre(const TfrmMainUi& ui) {
  TLabel& name = *ui.lblStation;
  TLabel& genre = *ui.lblGenre;
  const int right = name.parentWidget()->width() - kRightAlignMargin;
  const SharedLine shared = ShareLine(name.x(), right, genre.CaptionWidth());
  // The name keeps its own x and y, so repeated passes start from the same left edge; the genre
  // takes the name's y to share its top.
  name.setGeometry(name.x(), name.y(), shared.name_width, name.fontMetrics().height());
  genre.setGeometry(shared.genre_left, name.y(), shared.genre_width, genre.fontMetrics().height());
}

void ShowStatusView(const TfrmMainUi& ui, const StatusView& view, MemoShown& memo) {
  memo.Show(*ui.mRawData, QString::fromStdString(view.memo_text));
  ui.lblStation->SetCaption(QString::fromStdString(view.station_caption));
  ui.lblGenre->SetCaption(QString::fromStdString(view.genre_caption));
  ui.lblPlaying->SetCaption(QString::fromStdString(view.playing_caption));
  if (view.elapsed_text) ui.lblTime->SetCaption(QString::fromStdString(*view.elapsed_text));
  ui.lblCPUUsage->SetCaption(CpuUsageCaption(view.cpu_percent, QLocale()));
  AlignRightInParent(*ui.lblCPUUsage);
  PlaceNameAndGenre(ui);
  if (ui.aplctnvntsMain != nullptr) ui.aplctnvntsMain->RefreshHint();
}

}  // namespace sonavire::app
