#pragma once
// The two station lists the preset saver program writes in turn, shared with the test
// that kills it. They differ in count and in every value, B is large enough that writing
// it takes many pages (a torn write shows), and both hold values a careless writer would
// mangle. Every name is non-blank, so loading gives back exactly what was saved.

#include <string>
#include <vector>

#include "stored_presets.h"

namespace sonavire::testing {

inline std::vector<StoredPreset> SaverListA() {
  return {
      {"http://a.example:8000/live", "  Station A  ", "\"Quoted\"", 128, 8192},
      {"http://a.example/caf\xE9", "Caf\xE9 \xAB A \xBB", "Jazz, Swing; Bebop", 64, 16000},
  };
}

inline std::vector<StoredPreset> SaverListB() {
  std::vector<StoredPreset> list;
  for (int i = 0; i < 16; ++i) {
    const std::string number = std::to_string(i);
    list.push_back({"http://b.example/" + number + "?q=100%",
                    "Station B" + number + " " + std::string(4000, static_cast<char>('a' + i % 26)),
                    "C:\\genre\\" + number, 320 + i, 4096 * (i + 1)});
  }
  return list;
}

}  // namespace sonavire::testing
