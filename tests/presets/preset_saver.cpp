// Saves station list B, then A, then B again and so on to one preset file, so a test can
// kill it at any moment of a save.
//
// Usage: preset_saver PATH [SAVES]   (SAVES absent or 0: until killed)
// Writes one byte to standard output just before the first save. Exits 0 after SAVES
// saves, 3 when a save fails (the error on standard error), 2 on bad arguments.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "presets/presets.h"
#include "saver_lists.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s PATH [SAVES]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const long saves = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;

  sonavire::TPresets list_a;
  sonavire::TPresets list_b;
  sonavire::testing::Fill(list_a, sonavire::testing::SaverListA());
  sonavire::testing::Fill(list_b, sonavire::testing::SaverListB());

  if (::write(STDOUT_FILENO, "r", 1) != 1) return 2;
  try {
    for (long done = 0; saves == 0 || done < saves; ++done)
      (done % 2 == 0 ? list_b : list_a).SaveToFile(path);
  } catch (const sonavire::IniWriteError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 3;
  }
  return 0;
}
