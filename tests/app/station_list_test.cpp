// The station list as a user drives it: typing URLs and adding them (button, Alt+A,
// Enter), the sorted rows with their bit rates, the selection kept across rebuilds, the
// duplicate case, deleting from the pop-up menu and with Ctrl+Del, the empty list's
// colour, the scroll position across rebuilds and the playing preset being deleted.

#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "app/shown_text.h"
#include "app/station_list.h"
#include "gui_support.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

class StationListTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // Collation follows the locale; these tests pin one instead of the machine's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void init() { folder_ = std::make_unique<PresetFolder>(); }
  void cleanup() {
    window_.reset();
    folder_.reset();
    QCOMPARE(boxes_.Boxes().size(), size_t{0});
  }

  void addsTypedUrlsWithAddOrAltA();
  void sortsByCaptionCaseSensitiveAndLocaleAware();
  void keepsTheUpperSelectedRowAcrossRebuilds();
  void addingADuplicateSelectsTheExistingRow();
  void deletesFromThePopUpMenu();
  void ctrlDeleteDeletesOnlyTheUpperSelectedRow();
  void deletingThePlayingPresetClearsIt();
  void rebuildKeepsTheScrollPosition();
  void doubleClicksAnywhereInTheRowsAreReported();
  void adjacentStationsFollowTheShownOrderAndGoRound();
  void rebuildsAfterChangesGiveTheFullySortedRows();
  void rowsChangedFromOutsideAreAllMadeAnew();

 private:
  void Open() {
    window_ = OpenWindow(folder_->ini);
    QVERIFY(Activate(window_.get()));
  }
  const TfrmMainUi& Ui() const { return window_->Ui(); }
  StationListView* List() const { return Ui().lstvwStations; }

  // Rows as "caption|bit rate", top to bottom.
  QStringList Rows() const {
    QStringList rows;
    for (int row = 0; row < List()->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* item = List()->topLevelItem(row);
      rows << item->text(0) + QLatin1Char('|') + item->text(1);
    }
    return rows;
  }
  QList<int> SelectedRows() const {
    QList<int> rows;
    for (int row = 0; row < List()->topLevelItemCount(); ++row)
      if (List()->topLevelItem(row)->isSelected()) rows << row;
    return rows;
  }
  int RowOf(const QString& caption) const {
    for (int row = 0; row < List()->topLevelItemCount(); ++row)
      if (List()->topLevelItem(row)->text(0) == caption) return row;
    return -1;
  }
  QPoint RowCentre(int row) const { return List()->visualItemRect(List()->topLevelItem(row)).center(); }
  void ClickRow(const QString& caption, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const int row = RowOf(caption);
    QVERIFY2(row >= 0, qPrintable(caption));
    Click(List()->viewport(), RowCentre(row), Qt::LeftButton, modifiers);
  }
  // Replaces the edit box's text by typing, as a user would.
  void Type(const QString& text) {
    QLineEdit* edit = Ui().edtNewStation;
    Click(edit, edit->rect().center());
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {  // keyClicks takes ASCII only
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QCOMPARE(edit->text(), text);
  }
  void TypeAndAdd(const QString& text) {
    Type(text);
    Click(Ui().btnAdd, Ui().btnAdd->rect().center());
  }
  bool LooksEmpty() const {
    const QColor face = QPalette().color(QPalette::Window);
    const QImage shot = List()->viewport()->grab().toImage();
    const QColor shown = shot.pixelColor(shot.width() / 2, shot.height() - 5);
    const bool face_look = List()->palette().color(QPalette::Base) == face && shown == face;
    const bool window_look = List()->palette().color(QPalette::Base) == QPalette().color(QPalette::Base) &&
                             shown == QPalette().color(QPalette::Base);
    if (face_look == window_look) qWarning("list shows neither colour");
    return face_look;
  }

  BoxWatcher boxes_;
  std::unique_ptr<PresetFolder> folder_;
  std::unique_ptr<TfrmMain> window_;
};

void StationListTest::addsTypedUrlsWithAddOrAltA() {
  Open();
  QVERIFY(LooksEmpty());
  TypeAndAdd(QStringLiteral("b-station"));
  QCOMPARE(Rows(), QStringList{"b-station|0 kbps"});
  QVERIFY(!LooksEmpty());
  TypeAndAdd(QStringLiteral("a-station"));
  QCOMPARE(Rows(), (QStringList{"a-station|0 kbps", "b-station|0 kbps"}));
  QCOMPARE(Ui().edtNewStation->text(), QStringLiteral("a-station"));  // text stays
  // A new row is neither selected nor the current one.
  QCOMPARE(SelectedRows(), QList<int>{});

  // Enter in the edit box adds, as Add does (the second finds it there); so does Alt+A.
  Type(QStringLiteral("c-station"));
  QTest::keyClick(Ui().edtNewStation, Qt::Key_Return);
  QTest::keyClick(Ui().edtNewStation, Qt::Key_Enter, Qt::KeypadModifier);
  QCOMPARE(Rows(), (QStringList{"a-station|0 kbps", "b-station|0 kbps", "c-station|0 kbps"}));
  // The text is taken as typed: blanks are kept, an empty text is a preset too.
  Type(QStringLiteral(" d "));
  QTest::keyClick(Ui().edtNewStation, Qt::Key_A, Qt::AltModifier);
  // The button shows itself pressed for a moment before it clicks.
  QTRY_COMPARE(window_->Presets()->Count(), 4);
  Type(QString());
  Click(Ui().btnAdd, Ui().btnAdd->rect().center());
  QCOMPARE(window_->Presets()->Count(), 5);
  QCOMPARE(window_->Presets()->Items(3).URL, " d ");
  QCOMPARE(window_->Presets()->Items(4).URL, "");
}

void StationListTest::sortsByCaptionCaseSensitiveAndLocaleAware() {
  // Captions are names, or URLs where the name is blank; the file's order is not the
  // list's.
  QByteArray file = "[General]\nCount=9\n";
  const char* presets[][3] = {
      {"http://1/", "B", "64"}, {"http://2/", "b", "0"},   {"http://3/", "A", "128"},
      {"http://4/", "a", "0"},  {"http://5/", "f", "0"},   {"http://6/", "\xc3\xa9", "0"},
      {"http://7/", "e", "0"},  {"http://c/", "   ", "0"}, {"http://8/", "Zed", "0x20"},
  };
  for (int n = 0; n < 9; ++n) {
    file += "[Preset " + QByteArray::number(n) + "]\nURL=" + presets[n][0] + "\nName=" + presets[n][1] +
            "\nGenre=\nBitRate=" + presets[n][2] + "\nMetaint=0\n";
  }
  folder_->Write(file);
  Open();
  QCOMPARE(Rows(),
           (QStringList{"a|0 kbps", "A|128 kbps", "b|0 kbps", "B|64 kbps", "e|0 kbps",
                        QString::fromUtf8("é|0 kbps"), "f|0 kbps", "http://c/|0 kbps", "Zed|32 kbps"}));
  QVERIFY(!LooksEmpty());
}

void StationListTest::keepsTheUpperSelectedRowAcrossRebuilds() {
  Open();
  for (const char* url : {"c-station", "a-station", "b-station"}) TypeAndAdd(QLatin1String(url));
  ClickRow(QStringLiteral("b-station"));
  TypeAndAdd(QStringLiteral("0-station"));
  QCOMPARE(Rows().first(), QStringLiteral("0-station|0 kbps"));
  QCOMPARE(SelectedRows(), QList<int>{RowOf("b-station")});
  QCOMPARE(List()->currentItem(), nullptr);  // selected, without the focus mark

  // Several selected: only the upper one is remembered.
  ClickRow(QStringLiteral("c-station"), Qt::ControlModifier);
  ClickRow(QStringLiteral("a-station"), Qt::ControlModifier);
  QCOMPARE(SelectedRows().size(), 3);
  TypeAndAdd(QStringLiteral("d-station"));
  QCOMPARE(SelectedRows(), QList<int>{RowOf("a-station")});
}

void StationListTest::addingADuplicateSelectsTheExistingRow() {
  Open();
  for (const char* url : {"http://c/", "http://a/", "http://b/"}) TypeAndAdd(QLatin1String(url));
  TypeAndAdd(QStringLiteral("HTTP://B/"));
  QCOMPARE(Rows().size(), 3);
  QCOMPARE(SelectedRows(), QList<int>{RowOf("http://b/")});

  // With a row above it already selected, that row stays the only selected one.
  ClickRow(QStringLiteral("http://a/"));
  TypeAndAdd(QStringLiteral("http://C/"));
  QCOMPARE(Rows().size(), 3);
  QCOMPARE(SelectedRows(), QList<int>{RowOf("http://a/")});

  // Only ASCII letters meet without regard to case.
  TypeAndAdd(QString::fromUtf8("http://ä/"));
  TypeAndAdd(QString::fromUtf8("http://Ä/"));
  QCOMPARE(Rows().size(), 5);
}

void StationListTest::deletesFromThePopUpMenu() {
  Open();
  TypeAndAdd(QStringLiteral("x-station"));
  TypeAndAdd(QStringLiteral("y-station"));

  const auto delete_with_menu = [this](const QString& caption) {
    Click(List()->viewport(), RowCentre(RowOf(caption)), Qt::RightButton);
    QMenu* menu = Ui().pmnListView;
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), menu);
    const QRect item = menu->actionGeometry(Ui().mntmDeletePresets);
    QCOMPARE(Ui().mntmDeletePresets->text(), QStringLiteral("Delete selected preset"));
    Click(menu, item.center());
    QTRY_VERIFY(!menu->isVisible());
  };

  delete_with_menu(QStringLiteral("y-station"));  // right-click selects the row
  QCOMPARE(Rows(), QStringList{"x-station|0 kbps"});
  QCOMPARE(SelectedRows(), QList<int>{});
  delete_with_menu(QStringLiteral("x-station"));
  QCOMPARE(Rows(), QStringList{});
  QVERIFY(LooksEmpty());
  TypeAndAdd(QStringLiteral("z-station"));
  QVERIFY(!LooksEmpty());
}

void StationListTest::ctrlDeleteDeletesOnlyTheUpperSelectedRow() {
  Open();
  for (const char* url : {"a", "b", "c", "d"}) TypeAndAdd(QLatin1String(url));
  ClickRow(QStringLiteral("d"));
  ClickRow(QStringLiteral("b"), Qt::ControlModifier);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(List()));
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(Rows(), (QStringList{"a|0 kbps", "c|0 kbps", "d|0 kbps"}));
  QCOMPARE(SelectedRows(), QList<int>{});

  // Nothing selected: nothing deleted.
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(Rows().size(), 3);

  // Only while the list has the focus.
  ClickRow(QStringLiteral("a"));
  Click(Ui().edtNewStation, Ui().edtNewStation->rect().center());
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Ui().edtNewStation));
  QTest::keyClick(Ui().edtNewStation, Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(Rows().size(), 3);
}

void StationListTest::deletingThePlayingPresetClearsIt() {
  Open();
  TypeAndAdd(QStringLiteral("a"));
  TypeAndAdd(QStringLiteral("b"));
  TRadioPreset* playing = PresetOfRow(*window_->Presets(), *List(), RowOf("b"));
  QVERIFY(playing != nullptr);
  window_->SetActivePreset(playing);

  ClickRow(QStringLiteral("a"));
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(window_->ActivePreset(), playing);

  ClickRow(QStringLiteral("b"));
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(Rows(), QStringList{});
  QCOMPARE(window_->ActivePreset(), nullptr);
  // A new preset with the same URL is a new preset, not the deleted one come back.
  TypeAndAdd(QStringLiteral("b"));
  QCOMPARE(window_->ActivePreset(), nullptr);
}

void StationListTest::rebuildKeepsTheScrollPosition() {
  QByteArray file = "[General]\nCount=60\n";
  for (int n = 0; n < 60; ++n) {
    file +=
        "[Preset " + QByteArray::number(n) + "]\nURL=http://station-" + QByteArray::number(100 + n) + "/\n";
  }
  folder_->Write(file);
  Open();
  QScrollBar* bar = List()->verticalScrollBar();
  QVERIFY(bar->maximum() > 20);
  bar->setValue(20);
  const int top_row = List()->indexAt(QPoint(5, 5)).row();

  TypeAndAdd(QStringLiteral("http://station-999/"));  // sorts to the end
  QCOMPARE(bar->value(), 20);
  QCOMPARE(List()->indexAt(QPoint(5, 5)).row(), top_row);

  ClickRow(List()->topLevelItem(top_row + 2)->text(0));
  QCOMPARE(bar->value(), 20);
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(Rows().size(), 60);
  QCOMPARE(bar->value(), 20);
}

void StationListTest::doubleClicksAnywhereInTheRowsAreReported() {
  // Opening a station hangs off this event; it comes whatever the pointer is over, and the
  // station opened is the selected one, so the double-click must not change the selection.
  Open();
  TypeAndAdd(QStringLiteral("a"));
  TypeAndAdd(QStringLiteral("b"));
  QSignalSpy double_clicks(List(), &StationListView::dblClicked);
  DoubleClick(List()->viewport(), RowCentre(RowOf("b")));
  QCOMPARE(double_clicks.count(), 1);
  QCOMPARE(SelectedRows(), QList<int>{RowOf("b")});
  QCOMPARE(SelectedPreset(*window_->Presets(), *List())->URL, "b");
  // It opened the selected "b", which is no http URL, and says so in an "Error" box.
  QTRY_COMPARE(boxes_.Boxes().size(), size_t{1});
  QVERIFY2(boxes_.Boxes()[0].text.startsWith(
               QStringLiteral("Unable to play this station:\n20: an illegal parameter was specified\n")),
           qPrintable(boxes_.Boxes()[0].text));
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  // A double-click below the rows clears the selection, so it opens nothing.
  DoubleClick(List()->viewport(), QPoint(20, List()->viewport()->height() - 10));
  QCOMPARE(double_clicks.count(), 2);
  QCOMPARE(Rows().size(), 2);
  QCOMPARE(SelectedRows(), QList<int>{});
  QTest::qWait(200);  // no second box comes: only time going by can show it
  QCOMPARE(boxes_.Boxes().size(), size_t{1});
  QCOMPARE(window_->ActivePreset()->URL, "b");
  boxes_.Clear();
}

void StationListTest::adjacentStationsFollowTheShownOrderAndGoRound() {
  Open();
  QVERIFY(!AdjacentPresetId(*List(), std::nullopt, 1));  // an empty list has none
  // Added in one order, shown in another: next and previous go by what is shown.
  for (const char* url : {"c", "a", "b"}) TypeAndAdd(QString::fromLatin1(url));
  QCOMPARE(Rows(), (QStringList{"a|0 kbps", "b|0 kbps", "c|0 kbps"}));
  auto id = [this](const char* caption) {
    return *List()->PresetIdOfRow(RowOf(QString::fromLatin1(caption)));
  };
  struct Case {
    std::optional<uint64_t> from;
    int step;
    uint64_t expected;
  };
  for (const Case& c : {Case{id("a"), 1, id("b")}, Case{id("b"), 1, id("c")}, Case{id("c"), 1, id("a")},
                        Case{id("a"), -1, id("c")}, Case{id("b"), -1, id("a")}, Case{id("a"), 4, id("b")},
                        Case{std::nullopt, 1, id("a")}, Case{std::nullopt, -1, id("a")},
                        Case{uint64_t{999999}, 1, id("a")}}) {
    QCOMPARE(AdjacentPresetId(*List(), c.from, c.step), std::optional<uint64_t>(c.expected));
  }
  QVERIFY(SelectOnlyRowOf(*List(), id("c")));
  QCOMPARE(SelectedRows(), QList<int>{RowOf("c")});
  QVERIFY(!SelectOnlyRowOf(*List(), 999999));
}

namespace {

// The rows a full rebuild gives: captions (names, or URLs for blank names) with bit rates,
// in the collation's order, ties in collection order.
QStringList ExpectedRows(const TPresets& presets) {
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseSensitive);
  collator.setNumericMode(false);
  std::vector<std::pair<QString, QString>> rows;
  for (int i = 0; i < presets.Count(); ++i)
    rows.emplace_back(ShownText(presets.Items(i).DisplayName()), ShownText(presets.Items(i).BitRateText()));
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
  QStringList out;
  for (const auto& [caption, bit_rate] : rows) out << caption + QLatin1Char('|') + bit_rate;
  return out;
}

QStringList ShownRows(const StationListView& view) {
  QStringList rows;
  for (int row = 0; row < view.topLevelItemCount(); ++row)
    rows << view.topLevelItem(row)->text(0) + QLatin1Char('|') + view.topLevelItem(row)->text(1);
  return rows;
}

}  // namespace

void StationListTest::rebuildsAfterChangesGiveTheFullySortedRows() {
  // A rebuild keeps the rows that still show the same and makes the others: after each
  // round of changes (few, made in place, and many, made at once) the rows must be what a
  // full rebuild gives, with the remembered row selected and no current row.
  TPresets presets;
  StationListView view(nullptr);
  view.resize(194, 377);
  for (int i = 0; i < 60; ++i) {
    TRadioPreset* preset = presets.Add("http://station/" + std::to_string(i));
    // Repeated names, a case pair and blank names (shown as URLs).
    preset->Name = i % 7 == 0 ? std::string("  ") : (i % 2 ? "Name " : "name ") + std::to_string(i % 9);
    preset->BitRate = 32 * (i % 4);
  }
  FillListView(presets, view);
  QCOMPARE(ShownRows(view), ExpectedRows(presets));

  struct Round {
    const char* what;
    int renamed;  // presets renamed, spread over the collection
    int removed;  // presets removed from the front
    int added;    // presets added at the end
    bool rate;    // the renamed ones change bit rate instead
  };
  const Round rounds[] = {
      {"one renamed", 1, 0, 0, false},
      {"one bit rate", 1, 0, 0, true},
      {"one removed, one added", 0, 1, 1, false},
      {"nothing changed", 0, 0, 0, false},
      {"many renamed", 40, 0, 0, false},
      {"many removed and added", 5, 20, 20, false},
  };
  int name_counter = 0;
  for (const Round& round : rounds) {
    // The row kept selected across the rebuild: one in the middle of the shown order.
    const int middle = view.topLevelItemCount() / 2;
    view.clearSelection();
    view.topLevelItem(middle)->setSelected(true);
    const TRadioPreset* selected = SelectedPreset(presets, view);
    QVERIFY(selected != nullptr);
    std::map<uint64_t, QTreeWidgetItem*> before;
    for (int row = 0; row < view.topLevelItemCount(); ++row)
      before[*view.PresetIdOfRow(row)] = view.topLevelItem(row);

    std::set<uint64_t> changed;
    for (int i = 0; i < round.renamed; ++i) {
      TRadioPreset& preset = presets.Items((i * 37 + 3) % presets.Count());
      if (round.rate)
        preset.BitRate += 1;
      else
        preset.Name = "Renamed " + std::to_string(name_counter++ % 5);
      changed.insert(preset.Id());
    }
    for (int i = 0; i < round.removed; ++i) {
      if (&presets.Items(0) == selected) selected = nullptr;
      changed.erase(presets.Items(0).Id());
      presets.Remove(&presets.Items(0));
    }
    for (int i = 0; i < round.added; ++i)
      presets.Add("http://added/" + std::to_string(name_counter++))->Name = "Added " + std::to_string(i % 3);

    FillListView(presets, view);
    QCOMPARE(ShownRows(view), ExpectedRows(presets));
    QCOMPARE(view.currentItem(), nullptr);
    QCOMPARE(SelectedPreset(presets, view), selected);
    QCOMPARE(view.selectedItems().size(), selected ? 1 : 0);
    // Every row links to its own preset, and the rows of unchanged presets stayed.
    std::set<uint64_t> linked;
    for (int row = 0; row < view.topLevelItemCount(); ++row) {
      const TRadioPreset* preset = PresetOfRow(presets, view, row);
      QVERIFY2(preset != nullptr, round.what);
      QCOMPARE(view.topLevelItem(row)->text(0), ShownText(preset->DisplayName()));
      linked.insert(preset->Id());
      const auto old = before.find(preset->Id());
      if (old != before.end() && !changed.contains(preset->Id()))
        QVERIFY2(old->second == view.topLevelItem(row), round.what);
    }
    QCOMPARE(linked.size(), static_cast<size_t>(presets.Count()));
  }
}

void StationListTest::rowsChangedFromOutsideAreAllMadeAnew() {
  // A row whose data something else set no longer shows only what the rebuild knows of
  // it: the next rebuild makes every row anew, and what was set is gone.
  constexpr int kMarkRole = Qt::UserRole + 77;
  TPresets presets;
  StationListView view(nullptr);
  for (const char* url : {"http://b/", "http://a/", "http://c/"}) presets.Add(url);
  FillListView(presets, view);
  view.topLevelItem(1)->setData(0, kMarkRole, QStringLiteral("marked"));
  view.topLevelItem(2)->setText(0, QStringLiteral("typed over"));
  FillListView(presets, view);
  QCOMPARE(ShownRows(view), (QStringList{"http://a/|0 kbps", "http://b/|0 kbps", "http://c/|0 kbps"}));
  for (int row = 0; row < view.topLevelItemCount(); ++row)
    QVERIFY(!view.topLevelItem(row)->data(0, kMarkRole).isValid());

  // Rows added by hand are in no order the rebuild knows: they go, and the rows come back
  // sorted.
  view.AddRow(QStringLiteral("0 by hand"), QStringLiteral("1 kbps"), 999999);
  FillListView(presets, view);
  QCOMPARE(ShownRows(view), (QStringList{"http://a/|0 kbps", "http://b/|0 kbps", "http://c/|0 kbps"}));
}

QTEST_MAIN(StationListTest)
#include "station_list_test.moc"
