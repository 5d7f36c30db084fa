// A window with nothing playing does no work it can avoid: once it has settled, its timers
// find nothing changed and nothing is painted, the spectrum pass rests, and a station that
// plays wakes it all again.

#include <QPaintEvent>
#include <QTest>

#include <map>

#include "app/cursor_blink.h"
#include "app/spectrum_box.h"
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

}  // namespace

void IdleWindowStationTest::nothingIsPaintedWhileNothingPlays() {
  TBoxWatcher boxes;
  TPresetFolder folder;
  auto window = OpenWindow(folder.ini);
  QVERIFY(Activate(window.get()));
  const TfrmMainUi& ui = window->Ui();
  // Settled: the first status and spectrum passes have run, and the edit box's cursor has
  // stopped blinking.
  QTest::qWait(kCursorBlinkRestMs + 500);
  QVERIFY(!ui.tmrSpectrum->isActive());
  QVERIFY(ui.tmrStreamTags->isActive());
  {
    PaintCounter paints;
    QTest::qWait(2000);  // four status passes
    QVERIFY2(paints.counts.empty(), qPrintable(paints.Text()));
  }
  // A key wakes the cursor: it blinks again.
  {
    PaintCounter paints;
    QTest::keyClick(ui.edtNewStation, Qt::Key_End);
    QTest::qWait(1500);
    QVERIFY2(paints.counts[QStringLiteral("edtNewStation")] >= 2, qPrintable(paints.Text()));
  }

  // A station plays: the spectrum pass runs again and the strip shows bars.
  test::TestStation station;
  TypeAndAdd(*window, QString::fromStdString(station.url()));
  DoubleClickRow(*ui.lstvwStations, 0);
  QTRY_VERIFY_WITH_TIMEOUT(window->Snapshot().active(), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(ui.tmrSpectrum->isActive(), 2000);
  auto has_bars = [&ui] {
    const QImage& picture = ui.pntbxSpectrum->Picture();
    for (int x = 0; x < picture.width(); ++x)
      if (picture.pixel(x, picture.height() - 1) != QColor(Qt::black).rgb()) return true;
    return false;
  };
  QTRY_VERIFY_WITH_TIMEOUT(has_bars(), 3000);

  // Stopped: black once, then rest again.
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  QTRY_VERIFY_WITH_TIMEOUT(!ui.tmrSpectrum->isActive(), 2000);
  QVERIFY(!has_bars());
  const int stopped = ui.pntbxSpectrum->Drawings();
  QTest::qWait(600);
  QCOMPARE(ui.pntbxSpectrum->Drawings(), stopped);
  QVERIFY(boxes.Boxes().empty());
}

QTEST_MAIN(IdleWindowStationTest)
#include "idle_window_station_test.moc"
