// A window with nothing playing does no work it can avoid: once it has settled, nothing is
// painted, the status and spectrum passes rest (what they showed last still reads as
// idle), and a station asked for wakes it all again; a stop or a failure lets it rest.

#include <QPaintEvent>
#include <QTest>

#include <map>

#include "app/cursor_blink.h"
#include "app/label.h"
#include "app/spectrum_box.h"
#include "app/status_display.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

class IdleWindowStationTest : public QObject {
  Q_OBJECT
 private slots:
  void nothingIsPaintedWhileNothingPlays();
};

namespace {

// Counts the paint events of every widget of the application, by object name.
class PaintCounter : public QObject {
 public:
  PaintCounter() { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  std::map<QString, int> counts;
  QString Text() const {
    QStringList parts;
    for (const auto& [name, count] : counts) parts << name + QLatin1Char('=') + QString::number(count);
    return parts.join(QLatin1Char(' '));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      const QString name = watched->objectName();
      ++counts[name.isEmpty() ? QString::fromLatin1(watched->metaObject()->className()) : name];
    }
    return false;
  }
};

// What the status pass leaves while nothing plays: the idle captions and panel text, a
// processor load of 0, and the listening time it last showed.
void VerifyIdleLook(const TfrmMainUi& ui, const QString& time) {
  QCOMPARE(ui.lblPlaying->Caption(), QStringLiteral("[No station is active]"));
  QCOMPARE(ui.lblStation->Caption(), QString());
  QCOMPARE(ui.stsbrMain->PanelText(1), QStringLiteral("I'm just sitting here, doing nothing, being idle..."));
  QCOMPARE(ui.lblCPUUsage->Caption(), CpuUsageCaption(0.0, QLocale()));
  QCOMPARE(ui.lblTime->Caption(), time);
}

}  // namespace

void IdleWindowStationTest::nothingIsPaintedWhileNothingPlays() {
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  QVERIFY(Activate(window.get()));
  const TfrmMainUi& ui = window->Ui();
  // Settled: the first status and spectrum passes have run and rest, and the edit box's
  // cursor has stopped blinking (and drawn itself one last time).
  const CursorBlinkRest* blink = window->findChild<CursorBlinkRest*>();
  QVERIFY(blink != nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(blink->Resting(), kCursorBlinkRestMs + 5000);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QVERIFY(!ui.tmrSpectrum->isActive());
  QVERIFY(!ui.tmrStreamTags->isActive());
  VerifyIdleLook(ui, QStringLiteral("[00:00:00]"));
  {
    PaintCounter paints;
    // Nothing painted is shown only by letting time pass: four status passes, had they run.
    QTest::qWait(2000);
    QVERIFY2(paints.counts.empty(), qPrintable(paints.Text()));
    QVERIFY(!ui.tmrStreamTags->isActive());
  }
  // A key wakes the cursor: it blinks again.
  {
    PaintCounter paints;
    QTest::keyClick(ui.edtNewStation, Qt::Key_End);
    QTRY_VERIFY2_WITH_TIMEOUT(paints.counts[QStringLiteral("edtNewStation")] >= 2, qPrintable(paints.Text()),
                              5000);
    QVERIFY(!blink->Resting());
  }

  // A station that cannot be reached: the status pass runs from the moment it is asked
  // for, and rests again after the failure.
  window->PlayUrl(RefusedLocalUrl().toStdString(), "Refused", true);
  QVERIFY(ui.tmrStreamTags->isActive());
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), size_t{1}, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(!ui.tmrStreamTags->isActive(), 5000);
  VerifyIdleLook(ui, QStringLiteral("[00:00:00]"));
  boxes.Clear();
  QVERIFY(Activate(window.get()));  // the box had the focus

  // A station plays: the status pass runs all along, the spectrum pass runs again and the
  // strip shows bars.
  test::TestStation station;
  TypeAndAdd(*window, QString::fromStdString(station.url()));
  DoubleClickRow(*ui.lstvwStations, 0);
  QVERIFY(ui.tmrStreamTags->isActive());
  QTRY_VERIFY_WITH_TIMEOUT(window->Snapshot().active(), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(ui.tmrSpectrum->isActive(), 2000);
  QTRY_VERIFY_WITH_TIMEOUT(ui.lblTime->Caption() != QStringLiteral("[00:00:00]"), 5000);
  QVERIFY(ui.tmrStreamTags->isActive());
  auto has_bars = [&ui] {
    const QImage& picture = ui.pntbxSpectrum->Picture();
    for (int x = 0; x < picture.width(); ++x)
      if (picture.pixel(x, picture.height() - 1) != QColor(Qt::black).rgb()) return true;
    return false;
  };
  QTRY_VERIFY_WITH_TIMEOUT(has_bars(), 3000);

  // Stopped: black once, then rest again; the status pass rests once the load shown has
  // come down, leaving the idle texts and the time last heard.
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  const QString heard = ui.lblTime->Caption();
  QTRY_VERIFY_WITH_TIMEOUT(!ui.tmrSpectrum->isActive(), 2000);
  QVERIFY(!has_bars());
  const int stopped = ui.pntbxSpectrum->Drawings();
  QTRY_VERIFY_WITH_TIMEOUT(!ui.tmrStreamTags->isActive(), 5000);
  VerifyIdleLook(ui, heard);
  {
    PaintCounter paints;
    QTest::qWait(1000);  // nothing painted: shown only by two status passes' time going by
    QVERIFY2(paints.counts.empty(), qPrintable(paints.Text()));
  }
  QCOMPARE(ui.pntbxSpectrum->Drawings(), stopped);
  QVERIFY(!ui.tmrStreamTags->isActive());
  QVERIFY(boxes.Boxes().empty());
}

QTEST_MAIN(IdleWindowStationTest)
#include "idle_window_station_test.moc"
