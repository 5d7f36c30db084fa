#pragma once
// The window's side of opening a station, as the tests see it: what OpenStation asked of
// the window, in order.

#include <string>
#include <vector>

#include "stream/open_station.h"

namespace sonavire {

struct RecordedWindow {
  std::vector<std::string> calls;

  OpenStationHooks Hooks() {
    return OpenStationHooks{
        [this](const std::string& text) { calls.push_back("status: " + text); },
        [this] { calls.push_back("events"); },
        [this](const std::string& text) { calls.push_back("error: " + text); },
    };
  }
};

}  // namespace sonavire
