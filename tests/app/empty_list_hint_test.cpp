// The first start: a new listener with no preset file finds the station list empty, and
// the list itself says where to begin, in its rows' area: painted while it has no rows,
// gone as soon as a station is added, back when the last one is deleted. It is no row:
// no handler sees it and nothing of it is saved.

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "app/empty_list_hint.h"
#include "app/station_list.h"
#include "gui_support.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// Pixels of the rows' area, as painted now, that differ from its background colour.
int InkedPixels(StationListView& list) {
  list.viewport()->repaint();
  const QImage shot = list.viewport()->grab().toImage();
  const QRgb background = list.palette().color(QPalette::Base).rgb();
  int inked = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) inked += shot.pixel(x, y) != background;
  return inked;
}

}  // namespace

class EmptyListHintTest : public QObject {
  Q_OBJECT
 private slots:
  void theEmptyListSaysWhereToBeginUntilAStationIsAdded();
};

void EmptyListHintTest::theEmptyListSaysWhereToBeginUntilAStationIsAdded() {
  BoxWatcher boxes;
  PresetFolder folder;  // no preset file: the first start
  auto window = OpenWindow(folder.ini);
  QVERIFY(Activate(window.get()));
  StationListView& list = *window->Ui().lstvwStations;
  QCOMPARE(list.topLevelItemCount(), 0);

  // Painted in the rows' area, whole within it, and no row.
  const int inked_empty = InkedPixels(list);
  QCOMPARE(list.HintPainted(), EmptyListHintText());
  QVERIFY2(inked_empty > 50, qPrintable(QString::number(inked_empty)));
  const QRect room = list.viewport()->rect().adjusted(8, 8, -8, -8);
  const QRect needed =
      QFontMetrics(list.viewport()->font())
          .boundingRect(room, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, EmptyListHintText());
  QVERIFY2(needed.height() < room.height() / 2, qPrintable(QString::number(needed.height())));
  QCOMPARE(list.topLevelItemCount(), 0);
  QCOMPARE(list.currentItem(), nullptr);
  QVERIFY(list.HasEmptyLook());  // the empty list's colour as before
  QVERIFY(QDir().mkpath(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)));
  QVERIFY(window->grab().save(
      QDir(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)).filePath(QStringLiteral("empty-list.png"))));
  // A double-click on it opens nothing.
  QSignalSpy opened(window.get(), &TfrmMain::presetOpened);
  DoubleClick(list.viewport(), list.viewport()->rect().center());
  QCOMPARE(opened.count(), 0);

  // Gone as soon as a station is added.
  TypeAndAdd(*window, QStringLiteral("http://127.0.0.1:9/first"));
  QCOMPARE(list.topLevelItemCount(), 1);
  QVERIFY(InkedPixels(list) > 0);
  QCOMPARE(list.HintPainted(), QString());

  // Back when the last one is deleted.
  Click(list.viewport(), list.visualItemRect(list.topLevelItem(0)).center());
  QTest::keyClick(&list, Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(list.topLevelItemCount(), 0);
  QCOMPARE(window->Presets()->Count(), 0);
  QCOMPARE(InkedPixels(list), inked_empty);
  QCOMPARE(list.HintPainted(), EmptyListHintText());

  // Nothing of it is saved.
  QVERIFY(window->close());
  const QByteArray saved = folder.Read();
  QVERIFY(!saved.contains("Ctrl+F"));
  QVERIFY(!saved.contains("playlist link"));
  QVERIFY(boxes.Boxes().empty());
}

QTEST_MAIN(EmptyListHintTest)
#include "empty_list_hint_test.moc"
