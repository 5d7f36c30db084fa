/*
 * Queues each task on context's event loop, even when posted from context's own thread.
 */
#include "app/engine_events.h"

#include <QMetaObject>

#include <utility>

namespace sonavire::app {

engine::TaskPoster QueuedOn(QObject* context) {
  return [context](std::function<void()> task) {
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
  };
}

}  // namespace sonavire::app
