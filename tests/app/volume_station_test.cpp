// The volume through the window, as a user changes it: Ctrl+Down and Ctrl+Up anywhere in
// the window, the mouse wheel over the info panel, Ctrl+M to mute; the panel shows the
// level for a moment, and "Muted" for as long as the mute lasts (from the start, after a
// muted close); the engine plays at that level; and the level and mute come back after a
// restart. Real engine, loopback station, sound to SDL's dummy driver.

#include <QDir>
#include <QTest>
#include <QWheelEvent>

#include "app/label.h"
#include "app/volume_control.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

class VolumeStationTest : public QObject {
  Q_OBJECT
 private slots:
  void keysWheelAndMuteChangeTheLevelWhichPersists();
  void muteIsShownForAsLongAsItLastsAndAtTheNextStart();
};

namespace {

void Wheel(QWidget* widget, int notches) {
  const QPoint at = widget->rect().center();
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

void VolumeStationTest::keysWheelAndMuteChangeTheLevelWhichPersists() {
  test::TestStation station;
  BoxWatcher boxes;
  PresetFolder folder;
  {
    auto window = OpenWindow(folder.ini);
    QVERIFY(Activate(window.get()));
    const TfrmMainUi& ui = window->Ui();
    TypeAndAdd(*window, QString::fromStdString(station.url()));
    DoubleClickRow(*ui.lstvwStations, 0);
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);
    QCOMPARE(window->Snapshot().volume, 1.0);
    QVERIFY(!ui.lblVolume->isVisible());

    // Down twice from the edit box, which types nothing.
    ui.edtNewStation->setFocus();
    const QString typed = ui.edtNewStation->text();
    QTest::keyClick(ui.edtNewStation, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(ui.edtNewStation, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(ui.edtNewStation->text(), typed);
    QCOMPARE(window->Snapshot().volume, 0.9);
    QVERIFY(ui.lblVolume->isVisible());
    QCOMPARE(ui.lblVolume->Caption(), QStringLiteral("Volume 90 %"));
    // It goes after a moment.
    QTRY_VERIFY_WITH_TIMEOUT(!ui.lblVolume->isVisible(), 3000);

    // A notch up on a label of the panel: the panel takes it.
    Wheel(ui.lblPlaying, 1);
    QCOMPARE(window->Snapshot().volume, 0.95);
    QCOMPARE(ui.lblVolume->Caption(), QStringLiteral("Volume 95 %"));
    // How it looks, for the record.
    QVERIFY(QDir().mkpath(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)));
    QVERIFY(window->grab().save(
        QDir(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)).filePath(QStringLiteral("volume.png"))));

    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(window->Snapshot().muted);
    QCOMPARE(ui.lblVolume->Caption(), QStringLiteral("Muted"));
    QVERIFY(window->close());
  }
  // The level and mute are read back at the next start, and the engine gets them.
  auto again = OpenWindow(folder.ini);
  QCOMPARE(again->Presets()->Settings, (ProgramSettings{95, true}));
  QCOMPARE(again->Snapshot().volume, 0.95);
  QVERIFY(again->Snapshot().muted);
  // Turning it up unmutes.
  QVERIFY(Activate(again.get()));
  QTest::keyClick(again.get(), Qt::Key_Up, Qt::ControlModifier);
  QCOMPARE(again->Snapshot().volume, 1.0);
  QVERIFY(!again->Snapshot().muted);
  QVERIFY(boxes.Boxes().empty());
  QVERIFY(again->close());
}

// The listener mutes a playing station: "Muted" shows, and stays once the moment of a
// change has passed and the status pass has run again and again; unmuting shows the level
// for its moment and then nothing. Closed muted, the next start shows "Muted" at once.
void VolumeStationTest::muteIsShownForAsLongAsItLastsAndAtTheNextStart() {
  test::TestStation station;
  BoxWatcher boxes;
  PresetFolder folder;
  {
    auto window = OpenWindow(folder.ini);
    QVERIFY(Activate(window.get()));
    const TfrmMainUi& ui = window->Ui();
    const auto* volume = window->findChild<VolumeControl*>();
    QVERIFY(volume != nullptr);
    TypeAndAdd(*window, QString::fromStdString(station.url()));
    DoubleClickRow(*ui.lstvwStations, 0);
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);

    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(window->Snapshot().muted);
    QVERIFY(ui.lblVolume->isVisible());
    QCOMPARE(ui.lblVolume->Caption(), QStringLiteral("Muted"));
    QVERIFY(volume->ShowingChange());
    QTRY_VERIFY_WITH_TIMEOUT(!volume->ShowingChange(), 3000);  // the change's moment is over
    QVERIFY(ui.lblVolume->isVisible());
    QCOMPARE(ui.lblVolume->Caption(), QStringLiteral("Muted"));
    // The station plays on (the time heard moves) and the panel still says so.
    const QString time = ui.lblTime->Caption();
    QTRY_VERIFY_WITH_TIMEOUT(ui.lblTime->Caption() != time, 5000);
    QCOMPARE(window->Snapshot().state, engine::PlayerState::Playing);
    QVERIFY(ui.lblVolume->isVisible());
    QCOMPARE(ui.lblVolume->Caption(), QStringLiteral("Muted"));
    QVERIFY(QDir().mkpath(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)));
    QVERIFY(window->grab().save(
        QDir(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)).filePath(QStringLiteral("muted.png"))));

    // Unmuted: the level for a moment, then the label goes.
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(!window->Snapshot().muted);
    QCOMPARE(ui.lblVolume->Caption(), QStringLiteral("Volume 100 %"));
    QTRY_VERIFY_WITH_TIMEOUT(!ui.lblVolume->isVisible(), 3000);

    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(window->close());
  }
  QVERIFY(folder.Read().contains("Muted=1"));
  auto again = OpenWindow(folder.ini);
  QVERIFY(again->Snapshot().muted);
  QVERIFY(again->Ui().lblVolume->isVisible());
  QCOMPARE(again->Ui().lblVolume->Caption(), QStringLiteral("Muted"));
  QVERIFY(!again->findChild<VolumeControl*>()->ShowingChange());  // not a moment's notice: it stays
  QVERIFY(boxes.Boxes().empty());
  QVERIFY(again->close());
}

QTEST_MAIN(VolumeStationTest)
#include "volume_station_test.moc"
