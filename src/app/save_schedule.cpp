#include "app/save_schedule.h"

namespace sonavire::app {

void SaveSchedule::Changed(TimePoint now) {
  unsaved_ = true;
  if (!due_) due_ = now + kDelay;  // a save already due keeps its time
}

void SaveSchedule::Saved() {
  unsaved_ = false;
  failing_ = false;
  due_.reset();
}

bool SaveSchedule::Failed() {
  due_.reset();
  const bool first = !failing_;
  failing_ = true;
  return first;
}

}  // namespace sonavire::app
