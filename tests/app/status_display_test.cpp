// The window's side of playing, where no station answers: the idle status pass, the
// processor load in the locale's number format, the spectrum strip's picture, which row
// a double-click opens, the "Error" box of a refused connection, and what may happen
// while a connection is being made.

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

#include "app/label.h"
#include "app/spectrum_box.h"
#include "app/status_display.h"
#include "gui_support.h"
#include "presenter/spectrum_columns.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

const QRgb kBlack = QColor(Qt::black).rgb();
const QRgb kYellow = QColor(255, 255, 0).rgb();

// Height of the yellow bar of column x, or -1 when the column is not a bar on black.
int BarHeight(const QImage& picture, int x) {
  const int rows = picture.height();
  int h = 0;
  while (h < rows && picture.pixel(x, rows - 1 - h) == kYellow) ++h;
  for (int y = 0; y < rows - h; ++y)
    if (picture.pixel(x, y) != kBlack) return -1;
  return h;
}

std::vector<int> BarHeights(const QImage& picture) {
  std::vector<int> heights;
  for (int x = 0; x < picture.width(); ++x) heights.push_back(BarHeight(picture, x));
  return heights;
}

// The first two lines of the box; the third says what went wrong.
const QString kRefusedText =
    QStringLiteral("Unable to play this station:\n31: no internet connection could be opened\n");

}  // namespace

class StatusDisplayTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { folder_ = std::make_unique<PresetFolder>(); }
  void cleanup() {
    QLocale::setDefault(QLocale::system());
    window_.reset();
    folder_.reset();
    boxes_.Clear();
  }

  void idlePassShowsNoStationAndKeepsTheTime();
  void cpuUsageCaption_data();
  void cpuUsageCaption();
  void cpuLabelFollowsTheDefaultLocale();
  void spectrumStripPaintsValuesAndKeepsItsPicture();
  void doubleClickOpensTheUpperSelectedRow();
  void refusedConnectionShowsOneErrorBoxAndLeavesTheWindowIdle();

 private:
  void Open() {
    window_ = OpenWindow(folder_->ini);
    QVERIFY(Activate(window_.get()));
  }
  const TfrmMainUi& Ui() const { return window_->Ui(); }

  BoxWatcher boxes_;
  std::unique_ptr<PresetFolder> folder_;
  std::unique_ptr<TfrmMain> window_;
};

void StatusDisplayTest::idlePassShowsNoStationAndKeepsTheTime() {
  Open();
  // Start-up's pass has run: nothing plays.
  QCOMPARE(Ui().mRawData->toPlainText(), QString());
  QCOMPARE(Ui().lblStation->Caption(), QString());
  QCOMPARE(Ui().lblGenre->Caption(), QString());
  QCOMPARE(Ui().lblPlaying->Caption(), QStringLiteral("[No station is active]"));
  QCOMPARE(Ui().lblTime->Caption(), QStringLiteral("[00:00:00]"));
  QCOMPARE(Ui().stsbrMain->PanelText(1),
           QStringLiteral("I'm just sitting here, doing nothing, being idle..."));
  for (TLabel* label : {Ui().lblCPUUsage, Ui().lblGenre}) {
    QCOMPARE(label->size(), label->sizeHint());
    QCOMPARE(label->x() + label->width(), Ui().pnlInfo->width() - 4);
  }

  // An idle pass leaves the time it finds; with nothing playing the timed pass rests
  // within a few passes (asking for a station wakes it).
  Ui().lblTime->SetCaption(QStringLiteral("[00:01:02]"));
  Ui().lblStation->SetCaption(QStringLiteral("left over"));
  window_->tmrStreamTagsTimer(Ui().tmrStreamTags);
  QCOMPARE(Ui().lblTime->Caption(), QStringLiteral("[00:01:02]"));
  QCOMPARE(Ui().lblStation->Caption(), QString());
  for (int pass = 1; pass < StatusRest::kIdlePasses; ++pass) window_->tmrStreamTagsTimer(Ui().tmrStreamTags);
  QVERIFY(!Ui().tmrStreamTags->isActive());

  // With nothing playing the spectrum pass paints the strip black, whatever it showed.
  SpectrumBox* strip = Ui().pntbxSpectrum;
  QCOMPARE(strip->size(), QSize(503, 24));
  const std::vector<int> full(503, 24);
  strip->DrawColumns(full, QColor(255, 255, 0));
  QCOMPARE(BarHeight(strip->Picture(), 100), 24);
  window_->tmrSpectrumTimer();
  QCOMPARE(BarHeights(strip->Picture()), std::vector<int>(503, 0));
  QVERIFY(boxes_.Boxes().empty());
}

void StatusDisplayTest::cpuUsageCaption_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<double>("percent");
  QTest::addColumn<QString>("caption");
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale german(QLocale::German, QLocale::Germany);
  QLocale us_ungrouped = us;
  us_ungrouped.setNumberOptions(QLocale::OmitGroupSeparator);
  QTest::newRow("point") << us << 12.34 << "CPU Usage: 12.3";
  QTest::newRow("point, grouped") << us << 1234.56 << "CPU Usage: 1,234.6";
  QTest::newRow("comma") << german << 0.25 << "CPU Usage: 0,3";
  QTest::newRow("comma, grouped") << german << 1234.56 << "CPU Usage: 1.234,6";
  QTest::newRow("group separator left out") << us_ungrouped << 1234.56 << "CPU Usage: 1234.6";
  QTest::newRow("C locale never groups") << QLocale::c() << 1234.56 << "CPU Usage: 1234.6";
}

void StatusDisplayTest::cpuUsageCaption() {
  QFETCH(QLocale, locale);
  QFETCH(double, percent);
  QFETCH(QString, caption);
  QCOMPARE(CpuUsageCaption(percent, locale), caption);
}

void StatusDisplayTest::cpuLabelFollowsTheDefaultLocale() {
  Open();
  const struct {
    QLocale locale;
    const char* pattern;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), "^CPU Usage: \\d{1,3}(\\.\\d{3})*,\\d$"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "^CPU Usage: \\d{1,3}(,\\d{3})*\\.\\d$"},
  };
  for (const auto& c : cases) {
    QLocale::setDefault(c.locale);
    window_->tmrStreamTagsTimer(Ui().tmrStreamTags);
    const QString caption = Ui().lblCPUUsage->Caption();
    QVERIFY2(QRegularExpression(QLatin1String(c.pattern)).match(caption).hasMatch(), qPrintable(caption));
    QCOMPARE(Ui().lblCPUUsage->x() + Ui().lblCPUUsage->width(), Ui().pnlInfo->width() - 4);
  }
}

void StatusDisplayTest::spectrumStripPaintsValuesAndKeepsItsPicture() {
  QWidget holder;
  holder.resize(20, 24);
  auto* strip = new SpectrumBox(&holder);
  strip->resize(10, 24);
  holder.show();
  QVERIFY(QTest::qWaitForWindowExposed(&holder));
  strip->DrawColumns(std::vector<int>(10, 24), QColor(255, 255, 0));

  // Column x shows value x-1; 4*24*v rounded half to even; a NaN ends the pass there.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {0.0f, 1.0f / 96, 0.25f, 0.05f, nan, 0.0f, 0.0f};
  const std::vector<int> heights = SpectrumColumnHeights(values, strip->width(), strip->height());
  strip->DrawColumns(heights, SpectrumBarColour());
  // Column 0 is never drawn: it stays as the strip began, black.
  const std::vector<int> expected = {0, 0, 1, 24, 5, 24, 24, 24, 24, 24};
  QCOMPARE(BarHeights(strip->Picture()), expected);

  // A repaint shows the same picture; nothing paints it over.
  strip->repaint();
  QCOMPARE(BarHeights(strip->grab().toImage()), expected);
  holder.hide();
  holder.show();
  QVERIFY(QTest::qWaitForWindowExposed(&holder));
  QCOMPARE(BarHeights(strip->grab().toImage()), expected);
}

void StatusDisplayTest::doubleClickOpensTheUpperSelectedRow() {
  Open();
  StationListView* list = Ui().lstvwStations;
  const QString refused = RefusedLocalUrl();
  const QString upper = refused + QStringLiteral("?a");
  const QString lower = refused + QStringLiteral("?b");
  TypeAndAdd(*window_, lower);
  TypeAndAdd(*window_, upper);
  QVERIFY(RowOf(*list, upper) < RowOf(*list, lower));

  // Below the rows, with nothing selected: nothing happens.
  PanelPaintWatcher paints(Ui().stsbrMain);
  DoubleClick(list->viewport(), QPoint(20, list->viewport()->height() - 10));
  QCOMPARE(list->selectedItems().size(), 0);
  QCOMPARE(window_->ActivePreset(), nullptr);
  QCOMPARE(paints.FirstWith(QStringLiteral("Opening")), nullptr);
  QVERIFY(boxes_.Boxes().empty());

  // A click on the upper row, then a Shift+double-click on the lower one, which selects
  // both: the upper one opens.
  Click(list->viewport(), list->visualItemRect(list->topLevelItem(RowOf(*list, upper))).center());
  const QPoint on_lower = list->viewport()->mapTo(
      window_.get(), list->visualItemRect(list->topLevelItem(RowOf(*list, lower))).center());
  QTest::mouseDClick(window_->windowHandle(), Qt::LeftButton, Qt::ShiftModifier, on_lower);
  QCOMPARE(list->selectedItems().size(), 2);
  QVERIFY(window_->ActivePreset() != nullptr);
  QCOMPARE(QString::fromStdString(window_->ActivePreset()->URL), upper);
  const PanelPaintWatcher::PanelPaint* opening = paints.FirstWith(QStringLiteral("Opening"));
  QVERIFY(opening != nullptr);
  QCOMPARE(opening->panel1, QStringLiteral("Opening new connection with ") + upper);
  QTRY_COMPARE(boxes_.Boxes().size(), size_t{1});
}

void StatusDisplayTest::refusedConnectionShowsOneErrorBoxAndLeavesTheWindowIdle() {
  Open();
  const QString url = RefusedLocalUrl();
  TypeAndAdd(*window_, url);
  DoubleClickRow(*Ui().lstvwStations, 0);

  QTRY_COMPARE(boxes_.Boxes().size(), size_t{1});
  const BoxWatcher::ShownBox& box = boxes_.Boxes()[0];
  QCOMPARE(box.caption, QStringLiteral("Error"));
  QVERIFY2(box.text.startsWith(kRefusedText), qPrintable(box.text));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Failed);
  QCOMPARE(QString::fromStdString(window_->ActivePreset()->URL), url);
  QTRY_COMPARE(Ui().stsbrMain->PanelText(1),
               QStringLiteral("I'm just sitting here, doing nothing, being idle..."));
  QCOMPARE(Ui().lblPlaying->Caption(), QStringLiteral("[No station is active]"));
  QCOMPARE(Ui().lblTime->Caption(), QStringLiteral("[00:00:00]"));
  // Nothing was learned from a station that never answered.
  QCOMPARE(Rows(*Ui().lstvwStations), QStringList{url + QStringLiteral("|0 kbps")});
}

QTEST_MAIN(StatusDisplayTest)
#include "status_display_test.moc"
