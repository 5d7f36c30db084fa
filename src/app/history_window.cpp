/*
 * Shows the history in a table and keeps the rows, the station list and the count label in step.
 * Rows run from model_ through filter_ to table_. SetEntries and Add change the model first, then
 * stations_, then the station combo box, and last the count, because each step reads the result of
 * the one before. Edits in the two filter controls go to filter_ and then to ShowCount.
 */
#include "app/history_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "app/history_model.h"

namespace sonavire::app {
namespace {

constexpr QSize kInitialSize(640, 420);

}  // namespace

HistoryWindow::HistoryWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      model_(new HistoryModel(this)),
      filter_(new HistoryFilter(this)),
      text_filter_(new QLineEdit(this)),
      station_filter_(new QComboBox(this)),
      table_(new QTableView(this)),
      count_(new QLabel(this)),
      copy_(new QAction(QStringLiteral("Copy"), this)) {
  setObjectName(QStringLiteral("frmHistory"));
  // Escape closes it, as it does a dialog.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
  setWindowTitle(QStringLiteral("History"));
  text_filter_->setObjectName(QStringLiteral("edtHistoryFilter"));
  text_filter_->setPlaceholderText(QStringLiteral("Filter by title or station"));
  text_filter_->setClearButtonEnabled(true);
  text_filter_->setAccessibleName(QStringLiteral("Filter"));
  station_filter_->setObjectName(QStringLiteral("cmbHistoryStation"));
  station_filter_->setAccessibleName(QStringLiteral("Station"));
  station_filter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Item 0 carries an empty URL, which HistoryFilter takes as no station filter. StationsChanged
  // relies on this item staying first and refills from index 1.
  station_filter_->addItem(QStringLiteral("All stations"), QString());
  table_->setObjectName(QStringLiteral("tblHistory"));
  table_->setAccessibleName(QStringLiteral("Titles heard"));
  count_->setObjectName(QStringLiteral("lblHistoryCount"));
  count_->setTextFormat(Qt::PlainText);

  filter_->setSourceModel(model_);
  // The table sees the filter, not the model, so its row numbers are filter rows and need
  // mapToSource before they are used on model_.
  table_->setModel(filter_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  // Rows of one height, and no header sized to its contents: 100,000 rows cost only what
  // shows.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  table_->verticalHeader()->hide();
  QHeaderView* columns = table_->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  // The sample has the same 19-character shape as a shown start time, so the column fits it in the
  // table's own font, with 16 pixels to spare.
  columns->resizeSection(HistoryModel::kStartedColumn,
                         table_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
  columns->resizeSection(HistoryModel::kTitleColumn, 300);
  columns->setStretchLastSection(true);

  copy_->setObjectName(QStringLiteral("mntmHistoryCopy"));
  copy_->setShortcut(QKeySequence::Copy);
  // The shortcut is limited to the table and its children, so Ctrl+C in the text filter still
  // copies the text selected there.
  copy_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  copy_->setShortcutVisibleInContextMenu(true);
  table_->addAction(copy_);
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(copy_, &QAction::triggered, this, &HistoryWindow::CopySelection);

  auto* filters = new QHBoxLayout;
  filters->addWidget(text_filter_, 1);
  filters->addWidget(station_filter_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(table_, 1);
  layout->addWidget(count_);
  setTabOrder(text_filter_, station_filter_);
  setTabOrder(station_filter_, table_);

  connect(text_filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The filter is changed before the count, since ShowCount reads the filter's row count.
    filter_->SetText(text);
    ShowCount();
  });
  connect(station_filter_, &QComboBox::currentIndexChanged, this, [this] {
    filter_->SetStationUrl(station_filter_->currentData().toString());
    ShowCount();
  });
  resize(kInitialSize);
  ShowCount();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::SetEntries(const std::vector<history::Entry>& entries) {
  model_->SetEntries(entries);
  // The stations are rebuilt from the model rather than from entries, so that those of rows added
  // before the load are kept too.
  stations_.clear();
  // Row 0 is the newest, so the loop counts down to it, and insert overwrites the earlier name. A
  // URL called "Old FM" in row 5 and "New FM" in row 0 ends up as "New FM".
  for (int row = model_->rowCount() - 1; row >= 0; --row) {  // oldest first: the last name stays
    const HistoryModel::ShownRow& shown = model_->Row(row);
    stations_.insert(shown.station_url, shown.station_name);
  }
  StationsChanged();
  ShowCount();
}

void HistoryWindow::Add(const history::Entry& entry) {
  model_->Add(entry);
  // Row 0 is the entry just added even when Add has trimmed the model, because trimming takes the
  // oldest rows.
  const HistoryModel::ShownRow& shown = model_->Row(0);
  stations_.insert(shown.station_url, shown.station_name);
  StationsChanged();
  ShowCount();
}

void HistoryWindow::StationsChanged() {
  // Each station once, by URL, under the name it had last; sorted by that name.
  std::vector<std::pair<QString, QString>> stations;  // name, URL
  for (auto it = stations_.cbegin(); it != stations_.cend(); ++it)
    stations.emplace_back(it.value(), it.key());
  std::sort(stations.begin(), stations.end(), [](const auto& a, const auto& b) {
    const int order = QString::localeAwareCompare(a.first, b.first);
    // Stations with equal names are ordered by URL, which gives them a fixed place in the list.
    return order != 0 ? order < 0 : a.second < b.second;
  });
  // The extra 1 is the "All stations" item: three stations should make four items. The list is
  // left untouched when names, URLs and order all agree, so recording another title from a known
  // station does not rebuild it.
  bool same = station_filter_->count() == static_cast<int>(stations.size()) + 1;
  for (size_t n = 0; same && n < stations.size(); ++n)
    same = station_filter_->itemText(static_cast<int>(n) + 1) == stations[n].first &&
           station_filter_->itemData(static_cast<int>(n) + 1).toString() == stations[n].second;
  if (same) return;
  // The choice is remembered by URL before the items go. A station picked at index 2 is found
  // again at index 3 if a new one sorts ahead of it, and also when its own name has changed.
  const QString chosen = station_filter_->currentData().toString();
  // Removing and adding items moves the current index; with signals on, each such move would run
  // the station filter again on a choice the user did not make.
  const QSignalBlocker quiet(station_filter_);
  while (station_filter_->count() > 1) station_filter_->removeItem(1);
  for (const auto& [name, url] : stations) station_filter_->addItem(name, url);
  const int at = station_filter_->findData(chosen);
  station_filter_->setCurrentIndex(at >= 0 ? at : 0);
}

void HistoryWindow::ShowCount() {
  const int shown = filter_->rowCount();
  const int all = model_->rowCount();
  // An entry recorded before the file is loaded makes all nonzero, so the count then replaces the
  // reading message. A loaded but empty history gives "0 titles", and 12 matches among 200 rows
  // give "12 of 200 titles".
  if (!model_->Loaded() && all == 0)
    count_->setText(QStringLiteral("Reading the history…"));
  else if (shown == all)
    count_->setText(all == 1 ? QStringLiteral("1 title") : QStringLiteral("%1 titles").arg(all));
  else
    count_->setText(QStringLiteral("%1 of %2 titles").arg(shown).arg(all));
}

void HistoryWindow::CopySelection() {
  QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  // The selection model does not promise rows in table order, so they are sorted by filter row
  // first. selectedRows gives one index per row, hence one line per title whatever the number of
  // columns.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& index : rows) lines << model_->LineText(filter_->mapToSource(index).row());
  QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace sonavire::app
