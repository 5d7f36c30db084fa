#pragma once
// The History window (frmHistory): the titles heard, newest first, with when each began
// and on which station; a text filter (title or station, case ignored), a station filter
// (all, or one) and Copy (Ctrl+C, and the table's context menu) of the selected lines as
// text. A window of its own, not modal; entries recorded while it is open appear at the
// top. UI thread only.

#include <QMap>
#include <QString>
#include <QWidget>

#include <vector>

#include "history/entry.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace sonavire::app {

class HistoryFilter;
class HistoryModel;

class HistoryWindow : public QWidget {
  Q_OBJECT
 public:
  // parent: the main window, which it goes with; it is a window of its own all the same.
  explicit HistoryWindow(QWidget* parent);
  ~HistoryWindow() override;

  // The file's entries, oldest first (see HistoryModel::SetEntries).
  void SetEntries(const std::vector<history::Entry>& entries);
  // An entry just recorded.
  void Add(const history::Entry& entry);

  // Puts the selected rows on the clipboard, one line each, top to bottom (see
  // HistoryModel::LineText); nothing when none is selected.
  void CopySelection();

  QLineEdit* TextFilter() const { return text_filter_; }
  QComboBox* StationFilter() const { return station_filter_; }
  QTableView* Table() const { return table_; }
  QAction* CopyAction() const { return copy_; }
  HistoryModel& Model() const { return *model_; }

 private:
  // Refills the station filter from stations_ when it differs; the choice stays.
  void StationsChanged();
  void ShowCount();

  HistoryModel* model_;  // children of this window
  HistoryFilter* filter_;
  QLineEdit* text_filter_;
  QComboBox* station_filter_;
  QTableView* table_;
  QLabel* count_;
  QAction* copy_;
  QMap<QString, QString> stations_;  // every station's URL, with the name it had last
};

}  // namespace sonavire::app
