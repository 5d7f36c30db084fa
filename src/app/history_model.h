#pragma once
// The rows of the History window: every entry loaded from the file and recorded since,
// newest first, and the filter over them. UI thread only; nothing throws but
// std::bad_alloc.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>

#include <vector>

#include "history/entry.h"
#include "history/history_file.h"

namespace sonavire::app {

class HistoryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kStartedColumn, kTitleColumn, kStationColumn, kColumnCount };

  struct ShownRow {
    QString started;      // "2024-05-01 14:03:22", local time where it was recorded
    QString started_iso;  // "2024-05-01T14:03:22+02:00", as in the file
    QString title;
    QString station_name;
    QString station_url;
  };

  // Keeps the newest `cap` rows, as the file does: when added rows pass it by a tenth,
  // the oldest go.
  explicit HistoryModel(QObject* parent = nullptr, size_t cap = history::kHistoryCap)
      : QAbstractTableModel(parent), cap_(cap) {}

  // The file's entries, oldest first, in place of the rows there were; entries added
  // before the load (Add while !Loaded) stay, after them.
  void SetEntries(const std::vector<history::Entry>& entries);
  // One entry newer than all the others: it becomes the first row.
  void Add(const history::Entry& entry);
  bool Loaded() const { return loaded_; }

  // row 0 is the newest.
  const ShownRow& Row(int row) const { return rows_[rows_.size() - 1 - static_cast<size_t>(row)]; }
  // The row as one line of text, fields separated by tabs: start (ISO 8601), title,
  // station name, station URL.
  QString LineText(int row) const;

  // Qt::DisplayRole: the start (local, to the second), the title and the station's name;
  // Qt::ToolTipRole: the start as in the file, the title and the station's URL, each as
  // TipText, so a title from a station is never taken for markup.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  static ShownRow RowOf(const history::Entry& entry);

  const size_t cap_;
  std::vector<ShownRow> rows_;  // oldest first, so a new entry is a push_back
  bool loaded_ = false;
};

// Rows whose title or station name holds the text (case ignored), of one station (by URL)
// or of all.
class HistoryFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetText(const QString& text);
  // Empty: every station.
  void SetStationUrl(const QString& url);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QString text_;
  QString station_url_;
};

}  // namespace sonavire::app
