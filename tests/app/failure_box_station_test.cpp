// The "Error" box of a station that fails, as a listener meets it. A station that never
// played says "Unable to play this station:"; one that had played, was lost and could
// not be joined again says "This station stopped playing:", with the same code, text and
// detail lines; a station played again after that is a new open, told as such. The box
// goes over the window the listener is in: a play from the Find window that fails, or a
// station lost while the History window is in front, opens its box over that window, and
// the main window is not made active. (Offscreen there is no stacking to look at: the
// box's parent and which window is active are what can be checked.) Real engine,
// loopback stations and directory, sound to SDL's dummy driver.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <string>
#include <vector>

#include "app/directory_service.h"
#include "app/find_window.h"
#include "app/history_link.h"
#include "app/label.h"
#include "fake_directory.h"
#include "gui_support.h"
#include "loopback_listener.h"
#include "scoped_environment.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// The player gives up on a lost station after two refused attempts, within a second or so.
constexpr engine::ReconnectLimits kQuickGiveUp{.attempts = 2,
                                               .first_backoff = std::chrono::milliseconds(200)};

// Every message box that opens while this lives: its text, its parent, and whether the
// main window had been activated by then; each is closed with OK, as a listener would.
// Activations of the main window are counted from its WindowActivate events.
class FailureBoxes : public QObject {
 public:
  struct Box {
    QString text;
    QPointer<QWidget> parent;
    QPointer<QWidget> active;  // the active window once the box showed
  };

  explicit FailureBoxes(QWidget& main_window) : main_window_(main_window) {
    main_window_.installEventFilter(this);
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    poll_.start();
  }
  ~FailureBoxes() override { main_window_.removeEventFilter(this); }

  const std::vector<Box>& Boxes() const { return boxes_; }
  int MainActivations() const { return main_activations_; }
  void Clear() {
    boxes_.clear();
    main_activations_ = 0;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &main_window_ && event->type() == QEvent::WindowActivate) ++main_activations_;
    return false;
  }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box == last_) return;
    last_ = box;
    boxes_.push_back(Box{box->text(), box->parentWidget(), QApplication::activeWindow()});
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  }

  QWidget& main_window_;
  QTimer poll_;
  QPointer<QMessageBox> last_;
  std::vector<Box> boxes_;
  int main_activations_ = 0;
};

QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

// A station that plays its burst (2 s) and then some, dropping after `seconds` of audio,
// and then refuses connections for longer than any test here runs.
test::StationConfig DropsAndRefuses(double seconds) {
  test::StationConfig config;
  config.drop_after_seconds = seconds;
  config.refuse_after_drop_seconds = 600;
  return config;
}

}  // namespace

class FailureBoxStationTest : public QObject {
  Q_OBJECT
 private slots:
  void aStationThatHadPlayedSaysItStoppedAndAFirstOpenSaysUnable();
  void aPlayFromTheFindWindowFailsOverTheFindWindow();
  void aStationLostWhileTheHistoryWindowIsInFrontFailsOverIt();
};

void FailureBoxStationTest::aStationThatHadPlayedSaysItStoppedAndAFirstOpenSaysUnable() {
  test::TestStation station(DropsAndRefuses(3.0));
  PresetFolder folder;
  const QString refused = RefusedLocalUrl();
  auto window = OpenWindow(folder.ini, kQuickGiveUp);
  FailureBoxes boxes(*window);
  const TfrmMainUi& ui = window->Ui();
  TypeAndAdd(*window, refused);
  TypeAndAdd(*window, QString::fromStdString(station.url()));
  const int refused_row = RowOf(*ui.lstvwStations, refused);
  const int station_row = 1 - refused_row;

  // Never played: unable to play it.
  DoubleClickRow(*ui.lstvwStations, refused_row);
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), size_t{1}, 10000);
  const QStringList first = Lines(boxes.Boxes()[0].text);
  QVERIFY2(first.size() == 3, qPrintable(boxes.Boxes()[0].text));
  QCOMPARE(first[0], QStringLiteral("Unable to play this station:"));
  QCOMPARE(first[1], QStringLiteral("31: no internet connection could be opened"));
  const QString refused_detail = first[2];

  // Played, lost, and given up on after two refused attempts: it stopped, for the reason
  // the last attempt met (the same words as a refused first open gives).
  DoubleClickRow(*ui.lstvwStations, station_row);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), size_t{2}, 20000);
  const QStringList stopped = Lines(boxes.Boxes()[1].text);
  qInfo("the box said: %s", qPrintable(stopped.join(QStringLiteral(" | "))));
  QVERIFY2(stopped.size() == 3, qPrintable(boxes.Boxes()[1].text));
  QCOMPARE(stopped[0], QStringLiteral("This station stopped playing:"));
  QCOMPARE(stopped[1], QStringLiteral("31: no internet connection could be opened"));
  QCOMPARE(stopped[2],
           QString(refused_detail)
               .replace(QUrl(refused).authority(), QStringLiteral("127.0.0.1:%1").arg(station.port())));
  QCOMPARE(window->Snapshot().state, engine::PlayerState::Failed);

  // Opened again while it still refuses: a new open that never played.
  DoubleClickRow(*ui.lstvwStations, station_row);
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), size_t{3}, 10000);
  QCOMPARE(Lines(boxes.Boxes()[2].text).value(0), QStringLiteral("Unable to play this station:"));
  // Each box was over the main window, which the listener was in.
  for (const FailureBoxes::Box& box : boxes.Boxes())
    QCOMPARE(box.parent.data(), static_cast<QWidget*>(window.get()));
  QVERIFY(window->close());
}

void FailureBoxStationTest::aPlayFromTheFindWindowFailsOverTheFindWindow() {
  const std::string refused_base = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort());
  test::FakeDirectory directory(test::SampleStations(refused_base));
  ScopedEnvironment environment;
  environment.Set("SONAVIRE_DIRECTORY", QByteArray::fromStdString(directory.base_url()));
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  FailureBoxes boxes(*window);
  QVERIFY(Activate(window.get()));
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  FindWindow* find = window->Directory()->Window();
  QVERIFY(find != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(find));
  QVERIFY(Activate(find));
  const FindWindowUi& ui = find->Ui();
  QTest::keyClicks(ui.edtSearch, QStringLiteral("tones"));
  QTest::mouseClick(ui.btnSearch, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lstResults->topLevelItemCount(), 1, 5000);
  boxes.Clear();

  QTreeWidgetItem* row = ui.lstResults->topLevelItem(0);
  DoubleClick(ui.lstResults->viewport(), ui.lstResults->visualItemRect(row).center());
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), size_t{1}, 10000);
  const FailureBoxes::Box& box = boxes.Boxes()[0];
  QCOMPARE(Lines(box.text).value(0), QStringLiteral("Unable to play this station:"));
  QCOMPARE(box.parent.data(), static_cast<QWidget*>(find));
  QVERIFY(box.active.data() != window.get());
  // Closed, the box leaves the main window where it was: behind, not active. (Offscreen
  // makes no window active once a box closes; a desktop gives it back to the box's parent.)
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  QVERIFY(QApplication::activeWindow() != window.get());
  QCOMPARE(boxes.MainActivations(), 0);
  QVERIFY(window->close());
}

void FailureBoxStationTest::aStationLostWhileTheHistoryWindowIsInFrontFailsOverIt() {
  test::TestStation station(DropsAndRefuses(5.0));  // 3 s of real time to open the History window
  PresetFolder folder;
  auto window = OpenWindow(folder.ini, kQuickGiveUp);
  FailureBoxes boxes(*window);
  const TfrmMainUi& ui = window->Ui();
  TypeAndAdd(*window, QString::fromStdString(station.url()));
  DoubleClickRow(*ui.lstvwStations, 0);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);
  QVERIFY(Activate(window.get()));
  QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
  HistoryWindow* history = window->History().Window();
  QVERIFY(history != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(history));
  QVERIFY(Activate(history));
  QVERIFY(boxes.Boxes().empty());  // still playing: the drop comes after the burst and a second
  boxes.Clear();

  QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), size_t{1}, 20000);
  const FailureBoxes::Box& box = boxes.Boxes()[0];
  QCOMPARE(Lines(box.text).value(0), QStringLiteral("This station stopped playing:"));
  QCOMPARE(box.parent.data(), static_cast<QWidget*>(history));
  QVERIFY(box.active.data() != window.get());
  // Closed, the box leaves the main window where it was: behind, not active. (Offscreen
  // makes no window active once a box closes; a desktop gives it back to the box's parent.)
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  QVERIFY(QApplication::activeWindow() != window.get());
  QCOMPARE(boxes.MainActivations(), 0);
  QVERIFY(window->close());
}

QTEST_MAIN(FailureBoxStationTest)
#include "failure_box_station_test.moc"
