// The URL field as a listener uses it: a URL typed and then Enter (the main key, or the
// keypad's) is added as the Add button adds it: once, a second press adding nothing new,
// and an empty field doing what Add does with an empty field. Nothing plays. Each way in
// a window of its own, on a preset file of its own; sound to SDL's dummy driver.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "gui_support.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

class UrlFieldTest : public QObject {
  Q_OBJECT
 private slots:
  void enterActsAsTheAddButton();
};

namespace {

void TypeInto(QLineEdit& edit, const QString& text) {
  Click(&edit, edit.rect().center());
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Delete);
  QTest::keyClicks(&edit, text);
}

struct EntryWay {
  const char* name;
  std::function<void(TfrmMain&)> act;
};

// What the list and the presets show after each step.
struct Steps {
  QStringList typed;  // the URL typed, acted on once
  QStringList again;  // acted on once more
  QStringList empty;  // the field emptied, acted on
  int count_after_empty = -1;
  bool idle = false;  // nothing played meanwhile
};

Steps Run(const EntryWay& way, const QString& url) {
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  if (!Activate(window.get())) qFatal("window not active");
  QLineEdit& edit = *window->Ui().edtNewStation;
  Steps steps;
  TypeInto(edit, url);
  way.act(*window);
  steps.typed = Rows(*window->Ui().lstvwStations);
  way.act(*window);
  steps.again = Rows(*window->Ui().lstvwStations);
  TypeInto(edit, QString());
  way.act(*window);
  steps.empty = Rows(*window->Ui().lstvwStations);
  steps.count_after_empty = window->Presets()->Count();
  steps.idle = window->Snapshot().state == engine::PlayerState::Idle;
  if (!window->close()) qFatal("window did not close");
  return steps;
}

}  // namespace

void UrlFieldTest::enterActsAsTheAddButton() {
  BoxWatcher boxes;
  const QString url = QStringLiteral("http://127.0.0.1:9/enter-test");
  const EntryWay add{"the Add button", [](TfrmMain& window) {
                       Click(window.Ui().btnAdd, window.Ui().btnAdd->rect().center());
                     }};
  const Steps by_add = Run(add, url);
  QCOMPARE(by_add.typed, QStringList{url + QStringLiteral("|0 kbps")});
  QCOMPARE(by_add.again, by_add.typed);
  QVERIFY(by_add.idle);

  const EntryWay ways[] = {
      {"Return", [](TfrmMain& window) { QTest::keyClick(window.Ui().edtNewStation, Qt::Key_Return); }},
      {"keypad Enter",
       [](TfrmMain& window) {
         QTest::keyClick(window.Ui().edtNewStation, Qt::Key_Enter, Qt::KeypadModifier);
       }},
  };
  for (const EntryWay& way : ways) {
    const Steps steps = Run(way, url);
    QVERIFY2(steps.typed == by_add.typed, way.name);
    QVERIFY2(steps.again == by_add.again, way.name);
    QVERIFY2(steps.empty == by_add.empty, way.name);
    QVERIFY2(steps.count_after_empty == by_add.count_after_empty, way.name);
    QVERIFY2(steps.idle, way.name);
  }
  QVERIFY(boxes.Boxes().empty());
}

QTEST_MAIN(UrlFieldTest)
#include "url_field_test.moc"
