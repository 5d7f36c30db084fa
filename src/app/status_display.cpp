#include "app/status_display.h"

#include <QPlainTextEdit>

#include "app/label.h"
#include "app/main_window_ui.h"
#include "app/shown_text.h"
#include "stream/cpu_usage.h"

namespace sonavire::app {

bool TMemoShown::Show(QPlainTextEdit& memo, const QString& text) {
  // Compared with what was set, not with what the memo gives back: the document turns
  // some characters (a no-break space, for one) into others.
  if (text == shown_) return false;
  shown_ = text;
  memo.setPlainText(WithLineBreaks(text));
  return true;
}

QString CpuUsageCaption(double percent, const QLocale& locale) {
  const QString group = locale.numberOptions().testFlag(QLocale::OmitGroupSeparator)
                            ? QString()
                            : locale.groupSeparator();
  return QString::fromStdString(
      FormatCpuUsage(percent, locale.decimalPoint().toStdString(), group.toStdString()));
}

void AlignRightInParent(QWidget& label) {
  const QWidget* parent = label.parentWidget();
  if (parent == nullptr) return;
  label.move(parent->width() - label.width() - kRightAlignMargin, label.y());
}

void ShowStatusView(const TfrmMainUi& ui, const StatusView& view, TMemoShown& memo) {
  memo.Show(*ui.mRawData, QString::fromStdString(view.memo_text));
  ui.lblStation->SetCaption(QString::fromStdString(view.station_caption));
  ui.lblGenre->SetCaption(QString::fromStdString(view.genre_caption));
  ui.lblPlaying->SetCaption(QString::fromStdString(view.playing_caption));
  if (view.elapsed_text) ui.lblTime->SetCaption(QString::fromStdString(*view.elapsed_text));
  ui.lblCPUUsage->SetCaption(CpuUsageCaption(view.cpu_percent, QLocale()));
  AlignRightInParent(*ui.lblCPUUsage);
  AlignRightInParent(*ui.lblGenre);
}

}  // namespace sonavire::app
