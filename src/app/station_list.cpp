#include "app/station_list.h"

#include <QKeyEvent>

#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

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
      : TStationRow(collator, caption, bit_rate, collator.sortKey(caption)) {}

  // caption_key must be the collator's key of caption.
  TStationRow(const QCollator& collator, const QString& caption, const QString& bit_rate,
              QCollatorSortKey caption_key)
      : QTreeWidgetItem(kStationRowType), collator_(collator), caption_key_(std::move(caption_key)) {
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
  auto row = std::make_unique<TStationRow>(collator_, caption, bit_rate);
  row->setData(kBitrateColumn, kPresetIdRole, QVariant::fromValue<qulonglong>(preset_id));
  addTopLevelItem(row.release());  // owned by the view from here on
}

TStationListView::RowContent TStationListView::MakeRowContent(const QString& caption,
                                                              const QString& bit_rate,
                                                              uint64_t preset_id) const {
  return RowContent{caption, bit_rate, preset_id, collator_.sortKey(caption)};
}

std::vector<QTreeWidgetItem*> TStationListView::AddSortedRows(std::vector<RowContent>& contents) {
  // Rows already in the view would have to be sorted with the new ones.
  const bool had_rows = topLevelItemCount() > 0;

  // The display order, found on the keys alone (kept side by side, so comparing them does
  // not visit every row's scattered memory), stable as sorting the view is.
  std::vector<size_t> order(contents.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&contents](size_t a, size_t b) {
    return contents[a].caption_key.compare(contents[b].caption_key) < 0;
  });

  // Rows are made in display order, so walking the list walks memory in order.
  std::vector<std::unique_ptr<TStationRow>> rows(contents.size());
  for (const size_t index : order) {
    RowContent& content = contents[index];
    auto row = std::make_unique<TStationRow>(collator_, content.caption, content.bit_rate,
                                             std::move(content.caption_key));
    row->setData(kBitrateColumn, kPresetIdRole,
                 QVariant::fromValue<qulonglong>(content.preset_id));
    rows[index] = std::move(row);
  }

  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(order.size()));
  for (const size_t index : order) items.append(rows[index].get());
  std::vector<QTreeWidgetItem*> by_content(rows.size());
  addTopLevelItems(items);
  for (size_t i = 0; i < rows.size(); ++i) by_content[i] = rows[i].release();  // the view's now
  contents.clear();

  if (had_rows) SortRows();
  else header()->setSortIndicator(kCaptionColumn, Qt::AscendingOrder);  // as SortRows leaves it
  return by_content;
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

void TStationListView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    event->accept();
    emit enterPressed();
    return;
  }
  QTreeWidget::keyPressEvent(event);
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

  // The rows' contents are gathered in collection order, then the rows are added sorted in
  // one go: the same rows in the same order as adding them one by one and sorting the view.
  // The remembered preset's row is the one made from its position in the collection.
  std::vector<TStationListView::RowContent> contents;
  const auto finish = [&] {
    const std::vector<QTreeWidgetItem*> rows = view.AddSortedRows(contents);
    if (remembered) {
      if (const TRadioPreset* preset = presets.FindById(*remembered)) {
        const int index = presets.IndexOf(preset);
        if (index >= 0 && static_cast<size_t>(index) < rows.size())
          rows[static_cast<size_t>(index)]->setSelected(true);
      }
    }
    view.RestoreScrollPosition(origin);
    view.setUpdatesEnabled(true);
  };

  try {
    view.clear();
    view.SetEmptyLook(presets.Count() == 0);
    contents.reserve(static_cast<size_t>(presets.Count()));
    for (int index = 0; index < presets.Count(); ++index) {
      const TRadioPreset& preset = presets.Items(index);
      contents.push_back(view.MakeRowContent(ShownText(preset.DisplayName()),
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

std::optional<uint64_t> AdjacentPresetId(const TStationListView& view, std::optional<uint64_t> from, int step) {
  std::vector<uint64_t> ids;
  ids.reserve(static_cast<size_t>(view.topLevelItemCount()));
  for (int row = 0; row < view.topLevelItemCount(); ++row)
    if (const std::optional<uint64_t> id = view.PresetIdOfRow(row)) ids.push_back(*id);
  if (ids.empty()) return std::nullopt;
  const auto at = from ? std::find(ids.begin(), ids.end(), *from) : ids.end();
  if (at == ids.end()) return ids.front();
  const auto count = static_cast<int64_t>(ids.size());
  const int64_t index = ((at - ids.begin() + step) % count + count) % count;
  return ids[static_cast<size_t>(index)];
}

bool SelectOnlyRowOf(TStationListView& view, uint64_t preset_id) {
  for (int row = 0; row < view.topLevelItemCount(); ++row) {
    if (view.PresetIdOfRow(row) != preset_id) continue;
    QTreeWidgetItem* item = view.topLevelItem(row);
    view.clearSelection();
    item->setSelected(true);
    view.scrollToItem(item);
    return true;
  }
  return false;
}

}  // namespace sonavire::app
