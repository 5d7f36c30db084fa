#pragma once
// Presets as plain values, for comparing what a file loads with what was meant. Test
// helper; one thread.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "presets/presets.h"

namespace sonavire::testing {

struct StoredPreset {
  std::string url, name, genre;
  int32_t bit_rate = 0;
  int32_t metaint = 0;
  bool operator==(const StoredPreset&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StoredPreset& s) {
  return out << "{" << s.url << " | " << s.name << " | " << s.genre << " | " << s.bit_rate << " | "
             << s.metaint << "}";
}

// The collection's presets with the fields as they are held (Name, not DisplayName).
inline std::vector<StoredPreset> Contents(const TPresets& presets) {
  std::vector<StoredPreset> stored;
  for (int i = 0; i < presets.Count(); ++i) {
    const TRadioPreset& p = presets.Items(i);
    stored.push_back({p.URL, p.Name, p.Genre, p.BitRate, p.Metaint});
  }
  return stored;
}

// Replaces the collection's contents with list. Every url must be distinct.
inline void Fill(TPresets& presets, const std::vector<StoredPreset>& list) {
  presets.Clear();
  for (const StoredPreset& s : list) {
    TRadioPreset* p = presets.Add(s.url);
    p->Name = s.name;
    p->Genre = s.genre;
    p->BitRate = s.bit_rate;
    p->Metaint = s.metaint;
  }
}

}  // namespace sonavire::testing
