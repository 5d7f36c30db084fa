/*
 * Keeps the history as ready-made strings and shows it upside down: rows_ grows at its end, while
 * Row counts back from that end. Changes to rows_ are wrapped in Qt's begin and end calls, which
 * keep the attached filter and views in step. HistoryFilter reads rows straight through Row
 * instead of going through data().
 */
#include "app/history_model.h"

#include "app/shown_text.h"
#include "history/line_format.h"

namespace sonavire::app {

HistoryModel::ShownRow HistoryModel::RowOf(const history::Entry& entry) {
  ShownRow row;
  row.started_iso = QString::fromStdString(history::FormatLocalTime(entry.started));
  // The first 19 characters are the date and time without the offset, and index 10 is the "T"
  // between them: "2024-05-01T14:03:22+02:00" becomes "2024-05-01 14:03:22".
  row.started = row.started_iso.left(19);
  row.started[10] = QLatin1Char(' ');
  row.title = QString::fromUtf8(entry.title);
  row.station_name = QString::fromUtf8(entry.station_name);
  row.station_url = QString::fromUtf8(entry.station_url);
  return row;
}

void HistoryModel::SetEntries(const std::vector<history::Entry>& entries) {
  std::vector<ShownRow> rows;
  rows.reserve(entries.size() + (loaded_ ? 0 : rows_.size()));
  for (const history::Entry& entry : entries) rows.push_back(RowOf(entry));
  // Before the first load rows_ holds just what Add put there, all newer than the file's entries.
  // With A and B in the file and C added meanwhile, rows_ becomes A, B, C and row 0 shows C. On a
  // later call loaded_ is true and the old rows are dropped.
  if (!loaded_) rows.insert(rows.end(), rows_.begin(), rows_.end());
  beginResetModel();
  rows_ = std::move(rows);
  loaded_ = true;
  endResetModel();
}

void HistoryModel::Add(const history::Entry& entry) {
  // The view is told of a new row 0 although the entry goes to the end of rows_, because Row
  // reverses the order.
  beginInsertRows(QModelIndex(), 0, 0);
  rows_.push_back(RowOf(entry));
  endInsertRows();
  // Trimming waits for a tenth of excess so that the costly erase at the front is rare. With a cap
  // of 100, nothing goes at 110 rows; at 111, gone is 11, view rows 100 to 110 are announced as
  // removed, and the first 11 elements of rows_ are erased.
  if (rows_.size() <= cap_ + cap_ / 10) return;
  // The oldest rows are the last ones shown.
  const size_t gone = rows_.size() - cap_;
  beginRemoveRows(QModelIndex(), static_cast<int>(cap_), static_cast<int>(rows_.size() - 1));
  rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(gone));
  endRemoveRows();
}

QString HistoryModel::LineText(int row) const {
  const ShownRow& shown = Row(row);
  return shown.started_iso + QLatin1Char('\t') + shown.title + QLatin1Char('\t') + shown.station_name +
         QLatin1Char('\t') + shown.station_url;
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  // Row does no range check of its own, so the row is tested here first.
  if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
    return {};
  const ShownRow& row = Row(index.row());
  const bool tip = role == Qt::ToolTipRole;
  switch (index.column()) {
    case kStartedColumn:
      return tip ? TipText(row.started_iso) : row.started;
    case kTitleColumn:
      return tip ? TipText(row.title) : row.title;
    case kStationColumn:
      return tip ? TipText(row.station_url) : row.station_name;
    default:
      return {};
  }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kStartedColumn:
      return QStringLiteral("Started");
    case kTitleColumn:
      return QStringLiteral("Title");
    case kStationColumn:
      return QStringLiteral("Station");
    default:
      return {};
  }
}

void HistoryFilter::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  invalidateFilter();
}

void HistoryFilter::SetStationUrl(const QString& url) {
  if (url == station_url_) return;
  station_url_ = url;
  invalidateFilter();
}

bool HistoryFilter::filterAcceptsRow(int source_row, const QModelIndex&) const {
  // The cast requires that the source model be a HistoryModel; setting another kind would break
  // this. Both filters must pass: the URL has to match exactly, while "jazz" is found in the title
  // "Jazz Hour" as well as in a station name.
  const auto* model = static_cast<const HistoryModel*>(sourceModel());
  const HistoryModel::ShownRow& row = model->Row(source_row);
  if (!station_url_.isEmpty() && row.station_url != station_url_) return false;
  return text_.isEmpty() || row.title.contains(text_, Qt::CaseInsensitive) ||
         row.station_name.contains(text_, Qt::CaseInsensitive);
}

}  // namespace sonavire::app
