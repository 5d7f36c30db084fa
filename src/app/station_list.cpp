#include "app/station_list.h"

#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <exception>
#include <memory>

#include "app/shown_text.h"
#include "presets/text_rules.h"

namespace sonavire::app {
namespace {

constexpr int kCaptionColumn = 0;
constexpr int kBitrateColumn = 1;
// Where a row keeps its preset's id: with the "Bitrate" cell.
constexpr int kPresetIdRole = Qt::UserRole + 1;
// The item type of the rows AddRow makes.
constexpr int kStationRowType = QTreeWidgetItem::UserType + 1;

// A row, ordered by its caption with the view's collation. The caption's collation key is
// computed once, whenever the caption is set, so a sort compares keys instead of asking
// the collator about two captions at every comparison (which orders rows the same way).
class TStationRow : public QTreeWidgetItem {
 public:
  TStationRow(const QCollator& collator, const QString& caption, const QString& bit_rate)
      : QTreeWidgetItem(kStationRowType), collator_(collator), caption_key_(collator.sortKey(caption)) {
    // The base class's setData: the key above already belongs to this caption.
    QTreeWidgetItem::setData(kCaptionColumn, Qt::DisplayRole, caption);
    setText(kBitrateColumn, bit_rate);
  }

  void setData(int column, int role, const QVariant& value) override {
    QTreeWidgetItem::setData(column, role, value);
    if (column == kCaptionColumn && (role == Qt::DisplayRole || role == Qt::EditRole))
      caption_key_ = collator_.sortKey(text(kCaptionColumn));
  }

  bool operator<(const QTreeWidgetItem& other) const override {
    if (other.type() == kStationRowType)
      return caption_key_.compare(static_cast<const TStationRow&>(other).caption_key_) < 0;
    const auto* view = static_cast<const TStationListView*>(treeWidget());
    return view->CompareCaptions(text(kCaptionColumn), other.text(kCaptionColumn)) < 0;
  }

 private:
  const QCollator& collator_;  // the view's; the view owns its rows
  QCollatorSortKey caption_key_;
};

// Underlines the text of the row under the pointer.
class THotRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->state & QStyle::State_MouseOver) option->font.setUnderline(true);
  }
};

}  // namespace

TStationListView::TStationListView(QWidget* parent)
    : QTreeWidget(parent), collator_(QLocale()) {
  collator_.setCaseSensitivity(Qt::CaseSensitive);
  collator_.setNumericMode(false);

  setColumnCount(2);
  setHeaderLabels({QStringLiteral("Station name"), QStringLiteral("Bitrate")});
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setTextElideMode(Qt::ElideRight);
  setItemDelegate(new THotRowDelegate(this));
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);

  QHeaderView* columns = header();
  columns->setStretchLastSection(false);
  columns->setMinimumSectionSize(0);
  columns->setSectionsMovable(false);
  columns->setSectionsClickable(false);
  columns->setSectionResizeMode(kCaptionColumn, QHeaderView::Stretch);
  columns->setSectionResizeMode(kBitrateColumn, QHeaderView::Fixed);
  columns->resizeSection(kBitrateColumn, kBitrateColumnWidth);

  // The selection looks the same with and without the focus.
  QPalette colours = palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  setPalette(colours);
}

std::optional<uint64_t> TStationListView::PresetIdOfRow(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return std::nullopt;
  const QVariant id = item->data(kBitrateColumn, kPresetIdRole);
  if (!id.isValid()) return std::nullopt;
  return id.value<qulonglong>();
}

void TStationListView::AddRow(const QString& caption, const QString& bit_rate,
                              uint64_t preset_id) {
  addTopLevelItem(MakeRow(caption, bit_rate, preset_id).release());  // owned by the view from here on
}

std::unique_ptr<QTreeWidgetItem> TStationListView::MakeRow(const QString& caption,
                                                           const QString& bit_rate,
                                                           uint64_t preset_id) const {
  auto row = std::make_unique<TStationRow>(collator_, caption, bit_rate);
  row->setData(kBitrateColumn, kPresetIdRole, QVariant::fromValue<qulonglong>(preset_id));
  return row;
}

void TStationListView::SortDetachedRows(std::vector<std::unique_ptr<QTreeWidgetItem>>& rows) {
  // The same stable order by the rows' own comparison that sorting the view uses.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return *a < *b; });
}

void TStationListView::AddRows(std::vector<std::unique_ptr<QTreeWidgetItem>>& rows) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const auto& row : rows) items.append(row.get());
  addTopLevelItems(items);
  for (auto& row : rows) row.release();  // owned by the view from here on
  rows.clear();
}

int TStationListView::RowAt(const QPoint& position) const {
  QTreeWidgetItem* item = itemAt(position);
  return item ? indexOfTopLevelItem(item) : -1;
}

int TStationListView::FirstSelectedRow() const {
  for (int row = 0; row < topLevelItemCount(); ++row) {
    if (topLevelItem(row)->isSelected()) return row;
  }
  return -1;
}

void TStationListView::SortRows() { sortItems(kCaptionColumn, Qt::AscendingOrder); }

QPoint TStationListView::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TStationListView::RestoreScrollPosition(const QPoint& position) {
  // The scroll ranges follow the rows only once the pending layout has run.
  executeDelayedItemsLayout();
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

void TStationListView::SetEmptyLook(bool empty) {
  empty_look_ = empty;
  QPalette colours = palette();
  const QPalette defaults = QPalette();  // the application's palette
  const QColor background = empty ? defaults.color(QPalette::Window)
                                  : defaults.color(QPalette::Base);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    colours.setColor(group, QPalette::Base, background);
  setPalette(colours);
}

int TStationListView::CompareCaptions(const QString& a, const QString& b) const {
  return collator_.compare(a, b);
}

void TStationListView::mouseMoveEvent(QMouseEvent* event) {
  QTreeWidget::mouseMoveEvent(event);
  emit mouseMoved(event->modifiers(), event->position().toPoint());
}

void TStationListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit dblClicked();
}

TRadioPreset* PresetOfRow(const TPresets& presets, const TStationListView& view, int row) {
  const std::optional<uint64_t> id = view.PresetIdOfRow(row);
  return id ? presets.FindById(*id) : nullptr;
}

TRadioPreset* SelectedPreset(const TPresets& presets, const TStationListView& view) {
  const int row = view.FirstSelectedRow();
  return row < 0 ? nullptr : PresetOfRow(presets, view, row);
}

void FillListView(const TPresets& presets, TStationListView& view) {
  view.setUpdatesEnabled(false);
  const QPoint origin = view.ScrollPosition();
  const TRadioPreset* selected = SelectedPreset(presets, view);
  const std::optional<uint64_t> remembered =
      selected ? std::optional<uint64_t>(selected->Id()) : std::nullopt;

  // Rows are made in collection order, then sorted and added to the view in one go: the
  // same rows in the same order as adding them one by one and sorting the view, without
  // the view reordering (and tracking) each row. The remembered preset's row is the one at
  // its position in the collection.
  std::vector<std::unique_ptr<QTreeWidgetItem>> rows;
  const auto finish = [&] {
    QTreeWidgetItem* remembered_row = nullptr;
    if (remembered) {
      if (const TRadioPreset* preset = presets.FindById(*remembered)) {
        const int index = presets.IndexOf(preset);
        if (index >= 0 && static_cast<size_t>(index) < rows.size())
          remembered_row = rows[static_cast<size_t>(index)].get();
      }
    }
    TStationListView::SortDetachedRows(rows);
    view.AddRows(rows);
    if (remembered_row != nullptr) remembered_row->setSelected(true);
    view.SortRows();
    view.RestoreScrollPosition(origin);
    view.setUpdatesEnabled(true);
  };

  try {
    view.clear();
    view.SetEmptyLook(presets.Count() == 0);
    rows.reserve(static_cast<size_t>(presets.Count()));
    for (int index = 0; index < presets.Count(); ++index) {
      const TRadioPreset& preset = presets.Items(index);
      rows.push_back(view.MakeRow(ShownText(preset.DisplayName()),
                                  ShownText(preset.BitRateText()), preset.Id()));
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

bool SelectRowOfUrl(const TPresets& presets, TStationListView& view, std::string_view url) {
  const int rows = std::min(presets.Count(), view.topLevelItemCount());
  for (int row = 0; row < rows; ++row) {
    const TRadioPreset* preset = PresetOfRow(presets, view, row);
    if (preset != nullptr && AsciiSameText(preset->URL, url)) {
      view.topLevelItem(row)->setSelected(true);
      return true;
    }
  }
  return false;
}

}  // namespace sonavire::app
