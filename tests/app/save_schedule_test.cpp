// When the presets are saved in the background, on a clock of the test's own: the saves a
// series of changes leads to, when the first save comes after a failure, and that a
// failing save is told once.

#include <QTest>

#include <chrono>
#include <vector>

#include "app/save_schedule.h"

using namespace sonavire::app;
using Ms = std::chrono::milliseconds;

Q_DECLARE_METATYPE(std::vector<int>)

class SaveScheduleTest : public QObject {
  Q_OBJECT
 private slots:
  void savesOfChanges_data();
  void savesOfChanges();
  void failedSaveWaitsForTheNextChangeAndIsToldOnce();
};

namespace {

const SaveSchedule::TimePoint kStart{std::chrono::hours(1)};

SaveSchedule::TimePoint At(int ms) { return kStart + Ms(ms); }

// Runs the changes (ms from the start, ascending) through a schedule whose saves all work,
// each made as soon as it is due (before a change of the same moment); gives the save
// times.
std::vector<int> Saves(const std::vector<int>& changes) {
  SaveSchedule schedule;
  std::vector<int> saves;
  auto save_due_by = [&](int ms) {
    while (schedule.Due() && *schedule.Due() <= At(ms)) {
      const SaveSchedule::TimePoint due = *schedule.Due();
      // IsDue agrees with Due: not a moment before.
      if (!schedule.IsDue(due) || schedule.IsDue(due - Ms(1))) {
        saves.push_back(-1);
        return;
      }
      schedule.Saved();
      saves.push_back(static_cast<int>(std::chrono::duration_cast<Ms>(due - kStart).count()));
    }
  };
  for (const int change : changes) {
    save_due_by(change);
    schedule.Changed(At(change));
    if (!schedule.Unsaved() || !schedule.Due()) saves.push_back(-2);  // the change must wait for a save
  }
  save_due_by(1'000'000);
  if (schedule.Unsaved() || schedule.Due()) saves.push_back(-3);  // all saved in the end
  return saves;
}

std::vector<int> Every(int from, int to, int step) {
  std::vector<int> times;
  for (int t = from; t <= to; t += step) times.push_back(t);
  return times;
}

}  // namespace

void SaveScheduleTest::savesOfChanges_data() {
  QTest::addColumn<std::vector<int>>("changes");
  QTest::addColumn<std::vector<int>>("saves");
  QTest::newRow("nothing changes") << std::vector<int>{} << std::vector<int>{};
  QTest::newRow("one change") << std::vector<int>{0} << std::vector<int>{2000};
  QTest::newRow("a burst") << Every(0, 900, 100) << std::vector<int>{2000};
  QTest::newRow("a burst longer than the delay") << Every(0, 2900, 100) << std::vector<int>{2000, 4000};
  // The first change after a save counts from itself.
  QTest::newRow("a change after a save") << std::vector<int>{0, 5000} << std::vector<int>{2000, 7000};
  QTest::newRow("a change just after a save") << std::vector<int>{0, 2001} << std::vector<int>{2000, 4001};
  // Twice a second for ten seconds: a save every two seconds, none put off for ever.
  QTest::newRow("a steady stream twice a second")
      << Every(0, 9500, 500) << std::vector<int>{2000, 4000, 6000, 8000, 10000};
  QTest::newRow("a steady stream off the beat")
      << Every(300, 9800, 500) << std::vector<int>{2300, 4300, 6300, 8300, 10300};
}

void SaveScheduleTest::savesOfChanges() {
  QFETCH(std::vector<int>, changes);
  QFETCH(std::vector<int>, saves);
  QCOMPARE(Saves(changes), saves);
}

void SaveScheduleTest::failedSaveWaitsForTheNextChangeAndIsToldOnce() {
  SaveSchedule schedule;
  QVERIFY(!schedule.Due());
  schedule.Changed(At(0));
  QVERIFY(!schedule.IsDue(At(1999)));
  QVERIFY(schedule.IsDue(At(2000)));

  // The save fails: told, unsaved, and not tried again until something changes.
  QVERIFY(schedule.Failed());
  QVERIFY(schedule.Unsaved());
  QVERIFY(!schedule.Due());
  QVERIFY(!schedule.IsDue(At(60'000)));

  // The next change is tried kDelay after it, not at once.
  schedule.Changed(At(2100));
  QCOMPARE(*schedule.Due(), At(4100));
  QVERIFY(!schedule.Failed());  // failing still: not told again
  schedule.Changed(At(4200));
  QCOMPARE(*schedule.Due(), At(6200));

  // It works again: nothing is due, and the next failure is told.
  schedule.Saved();
  QVERIFY(!schedule.Unsaved());
  QVERIFY(!schedule.Due());
  schedule.Changed(At(7000));
  QVERIFY(schedule.Failed());
}

QTEST_GUILESS_MAIN(SaveScheduleTest)
#include "save_schedule_test.moc"
