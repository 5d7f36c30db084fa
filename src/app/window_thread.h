#pragma once
// The one way onto the window's thread: the engine's events, the workers' news (history,
// recorder) and the window's own "once this call is over" all reach it through
// PostToWindow.
//
// PostToWindow(context, task) runs task later on context's thread, from its event loop,
// never inside the call. Tasks posted from one thread run in the order they were posted
// (with other events posted to that thread in between); tasks from different threads
// keep only each thread's own order. A task still queued when context is destroyed is
// dropped with it, unrun: a task may use context and what context owns.
//
// Threads: any thread may post while context is alive; posting races with context's
// destruction, so whoever posts from another thread (a worker, the engine) must be
// stopped before context goes: each owner here joins its worker before its QObject part
// is destroyed. Locks: Qt's posted-event queue. Throws: nothing of its own
// (std::bad_alloc when the task cannot be queued).

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace sonavire::app {

template <typename Task>
void PostToWindow(QObject* context, Task&& task) {
  QMetaObject::invokeMethod(context, std::forward<Task>(task), Qt::QueuedConnection);
}

}  // namespace sonavire::app
