// Start-up when no sound device can be opened (the test runs with a sound driver that does
// not exist): one "Error" box with the engine's text, then the normal, working window.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/station_list.h"
#include "gui_support.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

class NoSoundDeviceTest : public QObject {
  Q_OBJECT
 private slots:
  void showsOneErrorBoxAndOpensAWorkingWindow();
};

void NoSoundDeviceTest::showsOneErrorBoxAndOpensAWorkingWindow() {
  BoxWatcher boxes;
  PresetFolder folder;
  folder.Write("[General]\nCount=1\n[Preset 0]\nURL=http://b.example/\nName=B\n");
  auto window = OpenWindow(folder.ini);

  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QCOMPARE(boxes.Boxes()[0].caption, QStringLiteral("Error"));
  QCOMPARE(boxes.Boxes()[0].text, QStringLiteral("can't find a free sound driver"));
  QCOMPARE(boxes.Boxes()[0].icon, QMessageBox::Critical);
  QCOMPARE(boxes.Boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(!window->HasSoundOutput());

  // The window works as ever: the presets are there, the list takes new ones.
  QVERIFY(window->isVisible());
  QCOMPARE(window->Ui().lstvwStations->topLevelItem(0)->text(0), QStringLiteral("B"));
  QLineEdit* edit = window->Ui().edtNewStation;
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("http://a.example/"));
  Click(window->Ui().btnAdd, window->Ui().btnAdd->rect().center());
  QCOMPARE(window->Ui().lstvwStations->topLevelItemCount(), 2);
  QCOMPARE(window->Ui().lstvwStations->topLevelItem(1)->text(0), QStringLiteral("http://a.example/"));

  // Playing a station says why it cannot, without touching the network.
  DoubleClickRow(*window->Ui().lstvwStations, 0);
  QTRY_COMPARE(boxes.Boxes().size(), size_t{2});
  QCOMPARE(boxes.Boxes()[1].caption, QStringLiteral("Error"));
  QVERIFY2(boxes.Boxes()[1].text.startsWith(
               QStringLiteral("Unable to play this station:\n8: BASS_Init has not been successfully called\n"
                              "No sound driver could be started (")),
           qPrintable(boxes.Boxes()[1].text));
  QCOMPARE(window->ActivePreset()->URL, std::string("http://b.example/"));
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);

  // Closing saves as ever; nothing more is shown.
  QVERIFY(window->close());
  QCOMPARE(boxes.Boxes().size(), size_t{2});
  TPresets saved;
  saved.LoadFromFile(QFile::encodeName(folder.ini).toStdString());
  QCOMPARE(saved.Count(), 2);
}

QTEST_MAIN(NoSoundDeviceTest)
#include "no_sound_device_test.moc"
