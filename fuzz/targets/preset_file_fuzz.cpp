// Fuzz target for loading the preset file: any file content loads without a throw into
// presets with distinct, non-blank URLs, and what is loaded survives saving: to a new
// file and updated in place, reloading gives the same presets (a blank name is saved as
// the URL it shows), and saving an unchanged list again writes the same bytes.
//
// Input: the whole file. Files live in a folder of this process's own, made once under
// $TMPDIR (or /tmp) and removed at exit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "presets/presets.h"
#include "presets/text_rules.h"
#include "support/check.h"

namespace {

namespace fs = std::filesystem;

class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sonavire-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

const ScratchFolder& Scratch() {
  static const ScratchFolder folder;
  return folder;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Stored {
  std::string url, name, genre;
  int32_t bit_rate, metaint;
  bool operator==(const Stored&) const = default;
};

// The presets as a save writes them: the shown name in place of the name.
std::vector<Stored> AsSaved(const sonavire::TPresets& presets) {
  std::vector<Stored> list;
  for (int i = 0; i < presets.Count(); ++i) {
    const sonavire::TRadioPreset& p = presets.Items(i);
    list.push_back({p.URL, p.DisplayName(), p.Genre, p.BitRate, p.Metaint});
  }
  return list;
}

std::vector<Stored> AsLoaded(const sonavire::TPresets& presets) {
  std::vector<Stored> list;
  for (int i = 0; i < presets.Count(); ++i) {
    const sonavire::TRadioPreset& p = presets.Items(i);
    list.push_back({p.URL, p.Name, p.Genre, p.BitRate, p.Metaint});
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input_path = Scratch().File("input.ini");
  const std::string fresh_path = Scratch().File("fresh.ini");
  WriteFile(input_path, {reinterpret_cast<const char*>(data), size});
  std::error_code ignored;
  fs::remove(fresh_path, ignored);

  sonavire::TPresets loaded;
  loaded.LoadFromFile(input_path);
  std::unordered_set<std::string> urls;
  for (int i = 0; i < loaded.Count(); ++i) {
    const std::string& url = loaded.Items(i).URL;
    FUZZ_CHECK(!sonavire::IsBlank(url));
    FUZZ_CHECK(urls.insert(sonavire::AsciiUpperCase(url)).second);
  }
  const std::vector<Stored> saved = AsSaved(loaded);

  sonavire::TPresets reloaded;
  loaded.SaveToFile(fresh_path);
  reloaded.LoadFromFile(fresh_path);
  FUZZ_CHECK(AsLoaded(reloaded) == saved);

  loaded.SaveToFile(input_path);
  const std::string updated = ReadFile(input_path);
  reloaded.LoadFromFile(input_path);
  FUZZ_CHECK(AsLoaded(reloaded) == saved);
  loaded.SaveToFile(input_path);
  FUZZ_CHECK(ReadFile(input_path) == updated);
  return 0;
}
