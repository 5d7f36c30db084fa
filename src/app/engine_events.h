#pragma once
// Hands the engine's tasks to the window's thread: a TaskPoster that posts each task to a
// QObject (PostToWindow).

#include <QObject>

#include "player/player.h"

namespace sonavire::app {

// Each task runs later on context's thread, from its event loop; tasks still queued
// when context is destroyed are dropped. Any thread may post, as long as context
// outlives every poster (the player that posts is destroyed before it).
engine::TaskPoster QueuedOn(QObject* context);

}  // namespace sonavire::app
