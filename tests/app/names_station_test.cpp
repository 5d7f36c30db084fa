// Stations the listener names and tells apart: renaming a row in place (F2 and the menu,
// Enter keeps, Escape leaves, a blank name gives the automatic one back) saved to the
// file; a name the listener or the directory gave kept when the server announces another,
// while a preset never named still learns; a playlist that leads to another preset's
// stream told in the status bar; a delete undone from the status bar or with Ctrl+Z
// within 10 s, on a clock of the test.

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <utility>

#include "app/directory_presets.h"
#include "app/label.h"
#include "app/shown_text.h"
#include "app/status_bar.h"
#include "app/undo_bar.h"
#include "app/undo_delete.h"
#include "document_server.h"
#include "gui_support.h"
#include "manual_timekeeper.h"
#include "playlist_writer.h"
#include "presets/presets.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

constexpr int kPlayTimeoutMs = 15000;
constexpr int kSaveTimeoutMs = 10000;
const QString kDirectoryName =
    QString::fromUtf8("Caf\u00E9 Z\u00FCrich \u2013 \u00DCn\u00EFc\u00F8d\u00E9 \u6771\u4EAC");

// The presets the file at path holds, as "URL|Name|origin" (0 automatic, 1 the
// directory's, 2 the listener's: PresetNameOrigin).
QStringList PresetsInFile(const QString& path) {
  TPresets presets;
  presets.LoadFromFile(QFile::encodeName(path).toStdString());
  QStringList lines;
  for (int i = 0; i < presets.Count(); ++i) {
    const TRadioPreset& preset = presets.Items(i);
    lines << QString::fromStdString(preset.URL) + QLatin1Char('|') + QString::fromStdString(preset.Name) +
                 QLatin1Char('|') + QString::number(static_cast<int>(preset.NameOrigin));
  }
  return lines;
}

}  // namespace

class NamesStationTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    folder_ = std::make_unique<PresetFolder>();
    window_ = OpenWindow(folder_->ini);
    QVERIFY(Activate(window_.get()));
  }
  void cleanup() {
    window_.reset();
    folder_.reset();
    QCOMPARE(boxes_.Boxes().size(), size_t{0});
  }

  void f2AndTheMenuRenameARowAndTheFileKeepsIt();
  void givenNamesOutliveTheServersAndOthersStillLearn();
  void aPlaylistOfAnotherPresetsStreamIsTold();
  void aDeleteIsUndoneByClickOrCtrlZWithinTenSeconds();

 private:
  const TfrmMainUi& Ui() const { return window_->Ui(); }
  StationListView* List() const { return Ui().lstvwStations; }
  QPoint RowCentre(int row) const { return List()->visualItemRect(List()->topLevelItem(row)).center(); }
  void SelectRow(const QString& caption) {
    const int row = RowOf(*List(), caption);
    QVERIFY2(row >= 0, qPrintable(caption));
    Click(List()->viewport(), RowCentre(row));
  }
  // The in-place editor, once it is open.
  QLineEdit* Editor() const { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }
  // Types text over the editor's and presses key.
  void TypeInEditor(const QString& text, Qt::Key key) {
    QTRY_VERIFY(Editor() != nullptr && Editor()->parentWidget() == List()->viewport());
    Editor()->selectAll();
    QTest::keyClick(Editor(), Qt::Key_Delete);
    // Keys for ASCII; the rest comes as an input method gives it, at once.
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii)
      QTest::keyClicks(Editor(), text);
    else
      Editor()->insert(text);
    QTest::keyClick(Editor(), key);
  }
  void RenameWithF2(const QString& caption, const QString& text, Qt::Key key = Qt::Key_Return) {
    SelectRow(caption);
    QTest::keyClick(List(), Qt::Key_F2);
    TypeInEditor(text, key);
  }
  void PlayRow(const QString& caption) {
    const int row = RowOf(*List(), caption);
    QVERIFY2(row >= 0, qPrintable(caption));
    DoubleClickRow(*List(), row);
  }
  TfrmMain& Window() { return *window_; }

  BoxWatcher boxes_;
  std::unique_ptr<PresetFolder> folder_;
  std::unique_ptr<TfrmMain> window_;
};

void NamesStationTest::f2AndTheMenuRenameARowAndTheFileKeepsIt() {
  TypeAndAdd(Window(), QStringLiteral("http://a.example/listen.pls"));
  TypeAndAdd(Window(), QStringLiteral("http://b.example/mount"));

  RenameWithF2(QStringLiteral("http://a.example/listen.pls"), kDirectoryName);
  QTRY_VERIFY(RowOf(*List(), kDirectoryName) >= 0);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(List()));

  // The menu's entry, on the row right-clicked.
  Click(List()->viewport(), RowCentre(RowOf(*List(), QStringLiteral("http://b.example/mount"))),
        Qt::RightButton);
  QMenu* menu = Ui().pmnListView;
  QTRY_VERIFY(menu->isVisible());
  Click(menu, menu->actionGeometry(Ui().mntmRename).center());
  QTRY_VERIFY(!menu->isVisible());
  TypeInEditor(QStringLiteral("Mount"), Qt::Key_Enter);
  QTRY_COMPARE(Rows(*List()),
               (QStringList{"Caf\u00E9 Z\u00FCrich \u2013 \u00DCn\u00EFc\u00F8d\u00E9 \u6771\u4EAC|0 kbps",
                            "Mount|0 kbps"}));
  const QStringList renamed{
      QStringLiteral("http://a.example/listen.pls|") + kDirectoryName + QStringLiteral("|2"),
      QStringLiteral("http://b.example/mount|Mount|2")};
  QTRY_COMPARE_WITH_TIMEOUT(PresetsInFile(folder_->ini), renamed, kSaveTimeoutMs);

  // Escape leaves the name, and the Enters above played nothing.
  QSignalSpy told(List(), &StationListView::captionEdited);
  RenameWithF2(QStringLiteral("Mount"), QStringLiteral("Not this"), Qt::Key_Escape);
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(List()));  // the editor has gone
  QCoreApplication::sendPostedEvents();  // a rename is told from the event loop
  QCOMPARE(told.count(), 0);
  QCOMPARE(RowOf(*List(), QStringLiteral("Not this")), -1);
  QVERIFY(RowOf(*List(), QStringLiteral("Mount")) >= 0);
  QCOMPARE(Window().Snapshot().state, engine::PlayerState::Idle);

  // A blank name gives the automatic one back: the URL, until the server names it.
  RenameWithF2(QStringLiteral("Mount"), QStringLiteral("  "));
  QTRY_VERIFY(RowOf(*List(), QStringLiteral("http://b.example/mount")) >= 0);
  QTRY_COMPARE_WITH_TIMEOUT(PresetsInFile(folder_->ini),
                            (QStringList{renamed[0], "http://b.example/mount|http://b.example/mount|0"}),
                            kSaveTimeoutMs);
}

void NamesStationTest::givenNamesOutliveTheServersAndOthersStillLearn() {
  test::StationConfig config;
  config.name = "Test mp3 Radio";
  test::TestStation renamed_station(config);
  test::TestStation directory_station(config);
  test::TestStation plain_station(config);
  const QString renamed_url = QString::fromStdString(renamed_station.url());
  const QString plain_url = QString::fromStdString(plain_station.url());
  TypeAndAdd(Window(), renamed_url);
  TypeAndAdd(Window(), plain_url);
  directory::DirectoryStation listing;
  listing.uuid = "9617a958-0601-11e8-ae97-52543be04c81";
  listing.name = kDirectoryName.toStdString();
  listing.url = directory_station.url();
  listing.bitrate = 64;
  const AddedStation added = AddDirectoryStation(*Window().Presets(), listing);
  QVERIFY(added.added);
  Window().PresetsChanged(added.preset_id);
  RenameWithF2(renamed_url, QStringLiteral("My mount"));
  QTRY_VERIFY(RowOf(*List(), QStringLiteral("My mount")) >= 0);

  // Each plays long enough to learn its bit rate: the name learned at the same time would
  // show by then.
  for (const QString& caption : {QStringLiteral("My mount"), kDirectoryName}) {
    PlayRow(caption);
    QTRY_COMPARE_WITH_TIMEOUT(Ui().lblStation->Caption(), QStringLiteral("Test mp3 Radio"), kPlayTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(Window().ActivePreset()->BitRate, 128, kPlayTimeoutMs);
    QCOMPARE(Window().ActivePreset()->Genre, std::string("Test Tones"));
    QVERIFY2(Rows(*List()).contains(caption + QStringLiteral("|128 kbps")),
             qPrintable(Rows(*List()).join(", ")));
  }
  // Never named: it learns the server's name, as it always has.
  PlayRow(plain_url);
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(*List(), QStringLiteral("Test mp3 Radio")) >= 0, kPlayTimeoutMs);
  QTRY_COMPARE_WITH_TIMEOUT(
      PresetsInFile(folder_->ini),
      (QStringList{renamed_url + "|My mount|2", plain_url + "|Test mp3 Radio|0",
                   QString::fromStdString(listing.url) + QLatin1Char('|') + kDirectoryName + "|1"}),
      kSaveTimeoutMs);
  window_->close();
  QVERIFY(folder_->Read().contains("NameGiven=directory\n"));
}

void NamesStationTest::aPlaylistOfAnotherPresetsStreamIsTold() {
  test::StationConfig config;
  config.name = "Test mp3 Radio";
  test::TestStation station(config);
  test::DocumentServer documents;
  documents.Serve("/listen.pls", test::PlaylistDocument(test::PlaylistKind::Pls, {{station.url(), "Test"}}));
  const QString stream_url = QString::fromStdString(station.url());
  const QString playlist_url = QString::fromStdString(documents.url("/listen.pls"));

  TypeAndAdd(Window(), stream_url);
  PlayRow(stream_url);
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(*List(), QStringLiteral("Test mp3 Radio")) >= 0, kPlayTimeoutMs);
  QVERIFY(!Ui().stsbrMain->PanelText(1).startsWith(QLatin1String("Same stream")));  // the first of its kind

  TypeAndAdd(Window(), playlist_url);
  PlayRow(playlist_url);
  QTRY_COMPARE_WITH_TIMEOUT(Ui().stsbrMain->PanelText(1),
                            QString::fromUtf8("Same stream as \u201CTest mp3 Radio\u201D."), kPlayTimeoutMs);
  // Nothing is deleted; both now read the server's name.
  QTRY_COMPARE_WITH_TIMEOUT(
      Rows(*List()), (QStringList{"Test mp3 Radio|128 kbps", "Test mp3 Radio|128 kbps"}), kPlayTimeoutMs);
}

void NamesStationTest::aDeleteIsUndoneByClickOrCtrlZWithinTenSeconds() {
  auto owned_time = std::make_unique<test::ManualTimekeeper>();
  test::ManualTimekeeper* time = owned_time.get();
  Window().UndoDelete().Offer().UseTimekeeper(std::move(owned_time));
  QToolButton* undo = Window().UndoDelete().Button();
  QVERIFY(!undo->isVisible());

  test::TestStation station;
  const QString stream_url = QString::fromStdString(station.url());
  TypeAndAdd(Window(), QStringLiteral("http://a.example/"));
  TypeAndAdd(Window(), stream_url);
  PlayRow(stream_url);
  QTRY_COMPARE_WITH_TIMEOUT(Window().ActivePreset()->BitRate, 128, kPlayTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(*List(), QStringLiteral("Sonavire Test Station")) >= 0, kPlayTimeoutMs);
  const QStringList both = Rows(*List());

  // The playing preset, deleted: the stream plays on without it; Undo brings it back with
  // its values, and it is the playing preset again.
  SelectRow(QStringLiteral("Sonavire Test Station"));
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(Rows(*List()), QStringList{"http://a.example/|0 kbps"});
  QCOMPARE(Window().ActivePreset(), nullptr);
  QVERIFY(undo->isVisible());
  QCOMPARE(undo->toolTip(),
           TipText(QString::fromUtf8("Put \u201CSonavire Test Station\u201D back (Ctrl+Z)")));
  QVERIFY(Ui().stsbrMain->rect().contains(undo->geometry()));
  time->Advance(std::chrono::milliseconds(9900));
  Click(undo, undo->rect().center());
  QCOMPARE(Rows(*List()), both);
  QVERIFY(!undo->isVisible());
  const TRadioPreset* back = Window().ActivePreset();
  QVERIFY(back != nullptr);
  QCOMPARE(back->URL, station.url());
  QCOMPARE(back->Name, std::string("Sonavire Test Station"));
  QCOMPARE(back->Genre, std::string("Test Tones"));
  QCOMPARE(back->Metaint, 8192);
  QCOMPARE(Window().Snapshot().state, engine::PlayerState::Playing);
  QCOMPARE(Window().Presets()->IndexOf(back), 1);  // at its place in the file too
  QTRY_COMPARE_WITH_TIMEOUT(PresetsInFile(folder_->ini).size(), qsizetype{2}, kSaveTimeoutMs);

  // Ctrl+Z, from the list.
  SelectRow(QStringLiteral("http://a.example/"));
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(Rows(*List()), QStringList{"Sonavire Test Station|128 kbps"});
  QTest::keyClick(List(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(Rows(*List()), both);
  QCOMPARE(Window().Presets()->IndexOf(Window().Presets()->FindByUrl("http://a.example/")), 0);
  QTest::keyClick(List(), Qt::Key_Z, Qt::ControlModifier);  // once only
  QCOMPARE(Rows(*List()), both);

  // Ten seconds on, Undo is gone.
  SelectRow(QStringLiteral("http://a.example/"));
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  QVERIFY(undo->isVisible());
  time->Advance(std::chrono::milliseconds(10000));
  QVERIFY(!undo->isVisible());
  QTest::keyClick(List(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(Rows(*List()), QStringList{"Sonavire Test Station|128 kbps"});
  QTRY_COMPARE_WITH_TIMEOUT(PresetsInFile(folder_->ini).size(), qsizetype{1}, kSaveTimeoutMs);

  // Its address added again meanwhile: it does not come back twice, and the listener is
  // told why.
  SelectRow(QStringLiteral("Sonavire Test Station"));
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  TypeAndAdd(Window(), stream_url);
  Click(undo, undo->rect().center());
  QCOMPARE(Ui().stsbrMain->PanelText(1),
           QString::fromUtf8("\u201CSonavire Test Station\u201D is in the list again."));
  QCOMPARE(Rows(*List()), QStringList{stream_url + QStringLiteral("|0 kbps")});
  QVERIFY(!undo->isVisible());
}

QTEST_MAIN(NamesStationTest)
#include "names_station_test.moc"
