#include "app/station_list.h"

#include <QKeyEvent>

#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/empty_list_hint.h"
#include "app/shown_text.h"
#include "app/window_thread.h"
#include "presets/text_rules.h"

namespace sonavire::app {
namespace {

constexpr int kCaptionColumn = 0;
constexpr int kBitrateColumn = 1;
// Where a row keeps its preset's id: with the "Bitrate" cell.
constexpr int kPresetIdRole = Qt::UserRole + 1;
// The item type of the rows AddRow makes.
constexpr int kStationRowType = QTreeWidgetItem::UserType + 1;
// A display position whose row shows no content.
constexpr size_t kNoContent = SIZE_MAX;

// A row, ordered by its caption with the view's collation. It keeps what it shows and its
// preset's id itself, instead of in the lists the base class allocates for them, and its
// caption's collation key, computed whenever the caption is set, so a sort compares keys
// instead of asking the collator about two captions at every comparison (which orders
// rows the same way).
class StationRow : public QTreeWidgetItem {
 public:
  // caption_key must be the collator's key of caption.
  StationRow(const QCollator& collator, QString caption, QString bit_rate, uint64_t preset_id,
             QCollatorSortKey caption_key)
      : QTreeWidgetItem(kStationRowType),
        collator_(collator),
        caption_(std::move(caption)),
        bit_rate_(std::move(bit_rate)),
        preset_id_(preset_id),
        caption_key_(std::move(caption_key)) {
    // Only EditCaption opens an editor: the view's edit triggers are off.
    setFlags(flags() | Qt::ItemIsEditable);
  }

  QVariant data(int column, int role) const override {
    if (IsText(column, role)) return column == kCaptionColumn ? caption_ : bit_rate_;
    if (column == kBitrateColumn && role == kPresetIdRole) return QVariant::fromValue<qulonglong>(preset_id_);
    return QTreeWidgetItem::data(column, role);
  }

  void setData(int column, int role, const QVariant& value) override {
    if (IsText(column, role)) {
      if (column == kCaptionColumn) {
        caption_ = value.toString();
        caption_key_ = collator_.sortKey(caption_);
      } else {
        bit_rate_ = value.toString();
      }
      emitDataChanged();
      return;
    }
    if (column == kBitrateColumn && role == kPresetIdRole) {
      preset_id_ = value.value<qulonglong>();
      emitDataChanged();
      return;
    }
    QTreeWidgetItem::setData(column, role, value);
  }

  bool operator<(const QTreeWidgetItem& other) const override {
    if (other.type() == kStationRowType)
      return caption_key_.compare(static_cast<const StationRow&>(other).caption_key_) < 0;
    const auto* view = static_cast<const StationListView*>(treeWidget());
    return view->CompareCaptions(text(kCaptionColumn), other.text(kCaptionColumn)) < 0;
  }

  const QString& Caption() const { return caption_; }
  const QString& BitRate() const { return bit_rate_; }
  uint64_t PresetId() const { return preset_id_; }
  const QCollatorSortKey& CaptionKey() const { return caption_key_; }

 private:
  static bool IsText(int column, int role) {
    return (column == kCaptionColumn || column == kBitrateColumn) &&
           (role == Qt::DisplayRole || role == Qt::EditRole);
  }

  const QCollator& collator_;  // the view's; the view owns its rows
  QString caption_;
  QString bit_rate_;
  uint64_t preset_id_;
  QCollatorSortKey caption_key_;
};

StationRow* AsStationRow(QTreeWidgetItem* item) {
  return item != nullptr && item->type() == kStationRowType ? static_cast<StationRow*>(item) : nullptr;
}

// A caption's bytes as the list shows them (ShownText), without a detour through a
// std::string for plain ASCII, which reads the same as Latin-1.
QString CaptionText(std::string_view bytes) {
  const bool ascii =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return ShownText(bytes);
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Bit rate texts, each made once and shared by the rows that show it (QString shares its
// text between copies).
class BitRateTexts {
 public:
  const QString& Text(const TRadioPreset& preset) {
    const auto found = texts_.find(preset.BitRate);
    if (found != texts_.end()) return found->second;
    return texts_.emplace(preset.BitRate, ShownText(preset.BitRateText())).first->second;
  }

 private:
  std::map<int32_t, QString> texts_;
};

// Underlines the text of the row under the pointer. An edited caption is handed to commit
// rather than written into the row: the presets decide what the row shows.
class HotRowDelegate : public QStyledItemDelegate {
 public:
  using Commit = std::function<void(const QModelIndex&, const QString&)>;
  HotRowDelegate(Commit commit, QObject* parent) : QStyledItemDelegate(parent), commit_(std::move(commit)) {}

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    if (const auto* line = qobject_cast<QLineEdit*>(editor)) commit_(index, line->text());
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->state & QStyle::State_MouseOver) option->font.setUnderline(true);
  }

 private:
  Commit commit_;
};

}  // namespace

StationListView::StationListView(QWidget* parent) : QTreeWidget(parent), collator_(QLocale()) {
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
  setItemDelegate(new HotRowDelegate(
      [this](const QModelIndex& index, const QString& text) {
        const StationRow* row = AsStationRow(itemFromIndex(index));
        if (row == nullptr || text == row->Caption()) return;  // kept as it was
        // Told once the editor has closed: what it leads to may rebuild the rows.
        PostToWindow(this, [this, id = row->PresetId(), text] { emit captionEdited(id, text); });
      },
      this));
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

  // Rows added, removed, moved or changed by anything but ReplaceRows are in no known
  // order, or no longer show what ReplaceRows remembers of them.
  const auto order_lost = [this] {
    if (!replacing_) rows_in_order_ = false;
  };
  QAbstractItemModel* rows = model();
  connect(rows, &QAbstractItemModel::rowsInserted, this, order_lost);
  connect(rows, &QAbstractItemModel::rowsRemoved, this, order_lost);
  connect(rows, &QAbstractItemModel::rowsMoved, this, order_lost);
  connect(rows, &QAbstractItemModel::layoutChanged, this, order_lost);
  connect(rows, &QAbstractItemModel::modelReset, this, order_lost);
  connect(rows, &QAbstractItemModel::dataChanged, this, order_lost);
}

StationListView::~StationListView() { QObject::disconnect(model(), nullptr, this, nullptr); }

std::optional<uint64_t> StationListView::PresetIdOfRow(int row) const {
  QTreeWidgetItem* item = topLevelItem(row);
  if (const StationRow* station = AsStationRow(item)) return station->PresetId();
  if (item == nullptr) return std::nullopt;
  const QVariant id = item->data(kBitrateColumn, kPresetIdRole);
  if (!id.isValid()) return std::nullopt;
  return id.value<qulonglong>();
}

void StationListView::AddRow(const QString& caption, const QString& bit_rate, uint64_t preset_id) {
  auto row =
      std::make_unique<StationRow>(collator_, caption, bit_rate, preset_id, collator_.sortKey(caption));
  addTopLevelItem(row.release());  // owned by the view from here on
}

std::vector<QTreeWidgetItem*> StationListView::ReplaceRows(std::vector<RowContent>& contents) {
  replacing_ = true;
  struct Done {
    StationListView& view;
    ~Done() { view.replacing_ = false; }
  } done{*this};
  // Nothing selected and no current row, as after removing every row; the selection has
  // nothing to follow while rows go.
  selectionModel()->clear();

  // The rows that stay. Both the contents and the last call's rows are in ascending order
  // of ids, so they are matched in one walk over both; what a row shows is compared with
  // the copy the last call kept side by side, without visiting the row.
  std::vector<StationRow*> by_content(contents.size(), nullptr);
  const int old_count = topLevelItemCount();
  std::vector<size_t> content_at(static_cast<size_t>(old_count), kNoContent);  // by display position
  if (rows_in_order_) {
    size_t last = 0;
    for (size_t index = 0; index < contents.size(); ++index) {
      const RowContent& content = contents[index];
      while (last < last_rows_.size() && last_rows_[last].preset_id < content.preset_id) ++last;
      if (last == last_rows_.size()) break;
      const LastRow& old = last_rows_[last];
      if (old.preset_id != content.preset_id) continue;
      ++last;
      const std::string_view old_caption(last_captions_.data() + old.caption_offset, old.caption_size);
      if (old.position >= content_at.size() || old.bit_rate != content.bit_rate ||
          old_caption != content.caption)
        continue;
      by_content[index] = static_cast<StationRow*>(old.row);
      content_at[old.position] = index;
    }
  }
  std::vector<size_t> kept_content;  // in display order
  std::vector<int> dropped;          // display positions, ascending
  kept_content.reserve(static_cast<size_t>(old_count));
  for (int position = 0; position < old_count; ++position) {
    const size_t content = content_at[static_cast<size_t>(position)];
    if (content == kNoContent)
      dropped.push_back(position);
    else
      kept_content.push_back(content);
  }

  // The new rows. Their order is found on the keys alone, kept side by side, so comparing
  // them does not visit every row's scattered memory; ties go by content order, as a
  // stable sort would.
  struct NewRow {
    QCollatorSortKey key;
    size_t content;
    QString caption;
  };
  std::vector<NewRow> made;
  for (size_t index = 0; index < contents.size(); ++index) {
    if (by_content[index] != nullptr) continue;
    QString caption = CaptionText(contents[index].caption);
    QCollatorSortKey key = collator_.sortKey(caption);
    made.push_back(NewRow{std::move(key), index, std::move(caption)});
  }
  std::sort(made.begin(), made.end(), [](const NewRow& a, const NewRow& b) {
    const int order = a.key.compare(b.key);
    return order != 0 ? order < 0 : a.content < b.content;
  });

  // The final order, as contents: each new row goes after every kept row that sorts before
  // it, or ties with it and comes earlier in contents (the kept rows are in order already).
  // The rows are made in display order, so that walking the list walks memory in order.
  std::vector<size_t> order;
  order.reserve(kept_content.size() + made.size());
  std::vector<std::unique_ptr<StationRow>> rows(made.size());
  std::vector<int> made_at(made.size());  // final display position of each new row
  size_t next_kept = 0;
  for (size_t i = 0; i < made.size(); ++i) {
    NewRow& row = made[i];
    size_t low = next_kept;
    size_t high = kept_content.size();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      const size_t kept = kept_content[middle];
      const int compared = by_content[kept]->CaptionKey().compare(row.key);
      if (compared != 0 ? compared < 0 : kept < row.content)
        low = middle + 1;
      else
        high = middle;
    }
    order.insert(order.end(), kept_content.begin() + static_cast<std::ptrdiff_t>(next_kept),
                 kept_content.begin() + static_cast<std::ptrdiff_t>(low));
    next_kept = low;
    made_at[i] = static_cast<int>(order.size());
    order.push_back(row.content);
    RowContent& content = contents[row.content];
    rows[i] = std::make_unique<StationRow>(collator_, std::move(row.caption), content.bit_rate,
                                           content.preset_id, std::move(row.key));
  }
  order.insert(order.end(), kept_content.begin() + static_cast<std::ptrdiff_t>(next_kept),
               kept_content.end());
  std::vector<LastRow> last_rows(contents.size());
  rows_in_order_ = false;  // until the rows are all in

  // Few changes are made in place; many, by taking every row out and putting the new
  // order in at once.
  constexpr size_t kFewChanges = 16;
  if (dropped.size() + rows.size() <= kFewChanges) {
    for (auto position = dropped.rbegin(); position != dropped.rend(); ++position)
      delete takeTopLevelItem(*position);
    for (size_t i = 0; i < rows.size(); ++i) {
      by_content[made[i].content] = rows[i].get();
      insertTopLevelItem(made_at[i], rows[i].release());
    }
  } else {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(order.size()));
    for (size_t i = 0; i < rows.size(); ++i) by_content[made[i].content] = rows[i].get();
    for (const size_t content : order) items.append(by_content[content]);
    if (kept_content.empty()) {
      clear();
    } else {
      const QList<QTreeWidgetItem*> taken = invisibleRootItem()->takeChildren();
      for (const int position : dropped) delete taken[position];
    }
    for (auto& row : rows) (void)row.release();  // the view's from here on
    addTopLevelItems(items);
  }
  std::vector<uint32_t> position_of(order.size());
  for (size_t position = 0; position < order.size(); ++position)
    position_of[order[position]] = static_cast<uint32_t>(position);
  std::string captions;
  for (size_t content = 0; content < contents.size(); ++content) {
    const RowContent& row = contents[content];
    last_rows[content] = LastRow{row.preset_id,   by_content[content], position_of[content],
                                 captions.size(), row.caption.size(),  row.bit_rate};
    captions += row.caption;
  }
  last_captions_ = std::move(captions);
  last_rows_ = std::move(last_rows);
  contents.clear();
  rows_in_order_ = true;
  header()->setSortIndicator(kCaptionColumn, Qt::AscendingOrder);  // as SortRows leaves it
  return std::vector<QTreeWidgetItem*>(by_content.begin(), by_content.end());
}

int StationListView::RowAt(const QPoint& position) const {
  QTreeWidgetItem* item = itemAt(position);
  return item ? indexOfTopLevelItem(item) : -1;
}

int StationListView::FirstSelectedRow() const {
  // A row is selected when its first cell is (QTreeWidgetItem::isSelected); the ranges of
  // the selection say so without asking about every row.
  int first = -1;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    if (range.parent().isValid() || range.left() > 0) continue;
    if (first < 0 || range.top() < first) first = range.top();
  }
  return first;
}

void StationListView::SortRows() { sortItems(kCaptionColumn, Qt::AscendingOrder); }

QPoint StationListView::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void StationListView::RestoreScrollPosition(const QPoint& position) {
  // The scroll ranges follow the rows only once the pending layout has run.
  executeDelayedItemsLayout();
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

void StationListView::paintEvent(QPaintEvent* event) {
  QTreeWidget::paintEvent(event);
  hint_painted_.clear();
  if (topLevelItemCount() > 0) return;
  hint_painted_ = EmptyListHintText();
  PaintEmptyListHint(*viewport(), hint_painted_);
}

void StationListView::SetEmptyLook(bool empty) {
  empty_look_ = empty;
  QPalette colours = palette();
  const QPalette defaults = QPalette();  // the application's palette
  const QColor background = empty ? defaults.color(QPalette::Window) : defaults.color(QPalette::Base);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    colours.setColor(group, QPalette::Base, background);
  setPalette(colours);
}

int StationListView::CompareCaptions(const QString& a, const QString& b) const {
  return collator_.compare(a, b);
}

void StationListView::mouseMoveEvent(QMouseEvent* event) {
  QTreeWidget::mouseMoveEvent(event);
  emit mouseMoved(event->modifiers(), event->position().toPoint());
}

void StationListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit dblClicked();
}

bool StationListView::EditCaption(uint64_t preset_id) {
  for (int row = 0; row < topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (PresetIdOfRow(row) != preset_id) continue;
    scrollToItem(item);
    editItem(item, kCaptionColumn);
    return true;
  }
  return false;
}

void StationListView::keyPressEvent(QKeyEvent* event) {
  // The Enter that ends a rename reaches the view too, after the editor: it plays nothing.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier && state() != QAbstractItemView::EditingState) {
    event->accept();
    emit enterPressed();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

TRadioPreset* PresetOfRow(const TPresets& presets, const StationListView& view, int row) {
  const std::optional<uint64_t> id = view.PresetIdOfRow(row);
  return id ? presets.FindById(*id) : nullptr;
}

TRadioPreset* SelectedPreset(const TPresets& presets, const StationListView& view) {
  const int row = view.FirstSelectedRow();
  return row < 0 ? nullptr : PresetOfRow(presets, view, row);
}

void FillListView(const TPresets& presets, StationListView& view) {
  view.setUpdatesEnabled(false);
  const QPoint origin = view.ScrollPosition();
  const TRadioPreset* selected = SelectedPreset(presets, view);
  const std::optional<uint64_t> remembered =
      selected ? std::optional<uint64_t>(selected->Id()) : std::nullopt;

  // The rows' contents are gathered in collection order (so in ascending order of ids),
  // then the rows are replaced by them, sorted, in one go: the same rows in the same order
  // as removing them all, adding them one by one and sorting the view. The remembered
  // preset's row is the one made from its position in the collection.
  std::vector<StationListView::RowContent> contents;
  const auto finish = [&] {
    const std::vector<QTreeWidgetItem*> rows = view.ReplaceRows(contents);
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
    view.SetEmptyLook(presets.Count() == 0);
    contents.reserve(static_cast<size_t>(presets.Count()));
    BitRateTexts bit_rates;
    for (int index = 0; index < presets.Count(); ++index) {
      const TRadioPreset& preset = presets.Items(index);
      contents.push_back({preset.DisplayName(), bit_rates.Text(preset), preset.Id()});
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

bool SelectRowOfUrl(const TPresets& presets, StationListView& view, std::string_view url) {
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

std::optional<uint64_t> AdjacentPresetId(const StationListView& view, std::optional<uint64_t> from,
                                         int step) {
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

bool SelectOnlyRowOf(StationListView& view, uint64_t preset_id) {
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
