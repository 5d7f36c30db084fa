/*
 * Wraps PostToWindow as a TaskPoster; the returned function keeps only a plain pointer to context.
 */
#include "app/engine_events.h"

#include <utility>

#include "app/window_thread.h"

namespace sonavire::app {

engine::TaskPoster QueuedOn(QObject* context) {
  return [context](std::function<void()> task) { PostToWindow(context, std::move(task)); };
}

}  // namespace sonavire::app
