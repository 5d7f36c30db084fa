// The one way onto the window's thread: tasks from a worker run on the window's thread,
// later and in the order posted, and a task whose context is gone is dropped unrun.

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "app/window_thread.h"
#include "base/worker_thread.h"

using namespace sonavire;

namespace {

class WindowThreadTest : public QObject {
  Q_OBJECT

 private slots:
  // A worker posts a run of tasks: none runs inside the call or on the worker, all run on
  // the window's thread, in the order posted, interleaved with the window's own posts as
  // they were made.
  void tasksFromAWorkerRunOnTheWindowsThreadInOrder() {
    QObject context;
    std::vector<int> ran;  // the window's thread only
    std::atomic<int> off_thread{0};
    QThread* const window_thread = QThread::currentThread();
    const auto note = [&](int n) {
      if (QThread::currentThread() != window_thread) off_thread.fetch_add(1);
      ran.push_back(n);
    };
    constexpr int kTasks = 1000;
    std::promise<void> posted_half;
    std::promise<void> go_on;
    std::shared_future<void> go = go_on.get_future().share();
    engine::WorkerThread worker("poster", [&](std::stop_token) {
      for (int n = 0; n < kTasks; ++n) {
        app::PostToWindow(&context, [&note, n] { note(n); });
        if (n == kTasks / 2 - 1) {
          posted_half.set_value();
          go.wait();
        }
      }
    });
    posted_half.get_future().wait();
    QVERIFY(ran.empty());                            // nothing runs before the window's loop takes it
    app::PostToWindow(&context, [&] { note(-1); });  // the window's own, between the halves
    go_on.set_value();
    worker.Join();
    QTRY_COMPARE(ran.size(), static_cast<size_t>(kTasks + 1));
    QCOMPARE(off_thread.load(), 0);
    std::vector<int> expected;
    for (int n = 0; n < kTasks / 2; ++n) expected.push_back(n);
    expected.push_back(-1);
    for (int n = kTasks / 2; n < kTasks; ++n) expected.push_back(n);
    QCOMPARE(ran, expected);
  }

  // The context goes before its tasks run (a window closed with news on the way): they are
  // dropped, and what they would have touched is never touched. A context that stays gets
  // its own.
  void tasksOfAContextDestroyedFirstAreDropped() {
    auto doomed = std::make_unique<QObject>();
    QObject staying;
    auto touched = std::make_shared<int>(0);
    int staying_ran = 0;
    engine::WorkerThread worker("poster", [&, context = doomed.get()](std::stop_token) {
      for (int n = 0; n < 100; ++n) {
        app::PostToWindow(context, [context, touched] {
          ++*touched;
          context->setObjectName(QStringLiteral("touched"));  // a use after free, were it run
        });
      }
      app::PostToWindow(&staying, [&] { ++staying_ran; });
    });
    worker.Join();
    doomed.reset();
    QTRY_COMPARE(staying_ran, 1);
    QCOMPARE(*touched, 0);
    QCOMPARE(touched.use_count(), 1L);  // the dropped tasks let go of what they held
  }
};

}  // namespace

QTEST_MAIN(WindowThreadTest)
#include "window_thread_test.moc"
