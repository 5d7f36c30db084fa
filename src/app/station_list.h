#pragma once
// The station list: a two-column report view of the presets ("Station name", "Bitrate"),
// its rebuild from the collection, and the row <-> preset link. UI thread only.
//
// A row refers to its preset by the preset's id (TRadioPreset::Id), stored with the
// "Bitrate" cell, so a row whose preset has been removed resolves to no preset instead of
// a dangling one.

#include <QCollator>
#include <QPoint>
#include <QTreeWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presets/presets.h"

namespace sonavire::app {

inline constexpr int kBitrateColumnWidth = 75;

// The list view (lstvwStations). Rows are read-only and selected whole; several may be
// selected; the selection stays visible without the focus; the row under the pointer is
// underlined. Rows are put in order by SortRows, never by the view on its own.
class StationListView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit StationListView(QWidget* parent);
  // Stops following the rows' model, which the base class destroys after this part.
  ~StationListView() override;

  // The preset id linked to row (in display order), or nothing for a row without a link
  // or a row past the end.
  std::optional<uint64_t> PresetIdOfRow(int row) const;
  // Adds a row at the end showing caption and bit_rate, linked to preset_id.
  void AddRow(const QString& caption, const QString& bit_rate, uint64_t preset_id);
  // What a row is to show and link to. caption is bytes as stored (shown as ShownText
  // shows them) and must stay valid for the ReplaceRows call it is given to.
  struct RowContent {
    std::string_view caption;
    QString bit_rate;
    uint64_t preset_id;
  };
  // Makes the rows those of contents, which must be in ascending order of preset_id, in
  // the order SortRows gives (contents' order among equal captions): the outcome of
  // removing every row, adding one per content with AddRow and calling SortRows, with
  // nothing selected and no current row. A row that already shows a content's caption
  // and bit rate for its preset stays (the same item) when nothing but this call has
  // added, removed, moved or set the data of any row since the last call; every other row
  // is deleted and made anew, so only what changed costs collation work. Returns the rows in the order of
  // contents; contents is left empty.
  std::vector<QTreeWidgetItem*> ReplaceRows(std::vector<RowContent>& contents);
  // Index, in display order, of the row at position (in the rows' area); -1 for none.
  int RowAt(const QPoint& position) const;
  // Index, in display order, of the first selected row; -1 when none is selected.
  int FirstSelectedRow() const;
  // Rows in ascending order of their captions: locale-aware and case-sensitive, by the
  // system locale's collation; rows with equal captions keep their order. The selection
  // stays on the rows it was on.
  void SortRows();

  // Scroll position (horizontal, vertical), and moving back to one after a rebuild; the
  // position is kept within what the rows allow.
  QPoint ScrollPosition() const;
  void RestoreScrollPosition(const QPoint& position);

  // The background: the face colour for an empty list, the window colour otherwise.
  void SetEmptyLook(bool empty);
  bool HasEmptyLook() const { return empty_look_; }
  // While the list has no rows, its paint shows where to begin (app/empty_list_hint.h).
  // The guidance the last paint of the rows' area showed; empty when it showed none.
  const QString& HintPainted() const { return hint_painted_; }

  // Compares two captions as SortRows does: negative, zero or positive.
  int CompareCaptions(const QString& a, const QString& b) const;

  // Opens the in-place editor on the caption of the row linked to preset_id, holding the
  // caption: Enter (or the focus going elsewhere) keeps what was typed, told by
  // captionEdited when it differs from the caption; Escape leaves it. The row itself is
  // not changed. Returns whether there was such a row.
  bool EditCaption(uint64_t preset_id);

 signals:
  // The pointer moved over the rows: modifiers held, position in the rows' area.
  void mouseMoved(Qt::KeyboardModifiers modifiers, const QPoint& position);
  // A double-click anywhere in the rows' area, on a row or not.
  void dblClicked();
  // Enter or Return pressed in the list, for keyboard users: plays as a double-click does.
  void enterPressed();
  // The caption of the row linked to preset_id was edited to text (told after the editor
  // closed, from the event loop).
  void captionEdited(uint64_t preset_id, const QString& text);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCollator collator_;
  QString hint_painted_;
  bool empty_look_ = false;
  // The rows are in the order ReplaceRows left them: cleared by any change of the rows
  // made by anything else.
  bool rows_in_order_ = false;
  bool replacing_ = false;  // inside ReplaceRows
  // The rows of the last ReplaceRows, in the order of its contents (ascending ids), with
  // their display positions and what they show (the caption as the bytes it was made from,
  // in last_captions_); valid while rows_in_order_.
  struct LastRow {
    uint64_t preset_id = 0;
    QTreeWidgetItem* row = nullptr;
    size_t position = 0;
    size_t caption_offset = 0;
    size_t caption_size = 0;
    QString bit_rate;
  };
  std::vector<LastRow> last_rows_;
  std::string last_captions_;
};

// The preset linked to row, or null when the row has none or its preset is gone.
TRadioPreset* PresetOfRow(const TPresets& presets, const StationListView& view, int row);
// The preset of the first selected row in display order, or null.
TRadioPreset* SelectedPreset(const TPresets& presets, const StationListView& view);

// Rebuilds the rows of view from presets:
// - the scroll position and the preset of the first selected row are remembered;
// - all rows are removed; an empty collection gives the face background, otherwise the
//   window background and one row per preset in collection order (its DisplayName and
//   BitRateText); rows that show the same as before are kept rather than made anew
//   (see StationListView::ReplaceRows), which is what keeps a rebuild after one change
//   cheap for a long list;
// - then, also when building the rows fails: the remembered preset's row is selected when
//   that preset is still in the collection (no other row is; no row gets the current-row
//   mark), the rows are sorted once, and the scroll position is restored.
// Painting is held off until the end. Passes exceptions from building the rows on.
void FillListView(const TPresets& presets, StationListView& view);

// Selects, in addition to what is selected, the first of the top rows (as many as the
// collection has presets) whose preset's URL equals url with ASCII letters compared
// without regard to case. Returns whether one was found.
bool SelectRowOfUrl(const TPresets& presets, StationListView& view, std::string_view url);

// The id of the preset step rows after (step > 0) or before the row linked to from, in
// display order, going round at the ends; the first row's when from is none or has no
// row. Nothing when the view has no linked rows.
std::optional<uint64_t> AdjacentPresetId(const StationListView& view, std::optional<uint64_t> from, int step);

// Selects the row linked to preset_id, and only it, and scrolls to it. Returns whether
// there was one.
bool SelectOnlyRowOf(StationListView& view, uint64_t preset_id);

}  // namespace sonavire::app
