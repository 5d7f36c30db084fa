// The preset file: TPresets::LoadFromFile and TPresets::SaveToFile.
//
// [General] Count=<number of presets>, then one section "Preset N" per preset, N from 0
// in collection order, with the keys URL, Name, Genre, BitRate and Metaint (and
// DirectoryUuid for a station from the community directory, NameGiven for a name the
// listener or the directory gave: "1" or "directory"), and the program's settings
// in [Sonavire] (Volume, Muted, Notifications, DirectoryServers, RecordPartial). The file is updated rather
// than rewritten: whatever else it holds is kept.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "presets/ini_document.h"
#include "presets/presets.h"
#include "presets/text_rules.h"

namespace sonavire {
namespace {

constexpr std::string_view kGeneralSection = "General";
constexpr std::string_view kCountKey = "Count";
constexpr std::string_view kPresetSectionPrefix = "Preset ";
constexpr std::string_view kUrlKey = "URL";
constexpr std::string_view kNameKey = "Name";
constexpr std::string_view kGenreKey = "Genre";
constexpr std::string_view kBitRateKey = "BitRate";
constexpr std::string_view kMetaintKey = "Metaint";
constexpr std::string_view kDirectoryUuidKey = "DirectoryUuid";
constexpr std::string_view kNameGivenKey = "NameGiven";
constexpr std::string_view kListenerNameValue = "1";
constexpr std::string_view kDirectoryNameValue = "directory";
constexpr std::string_view kSettingsSection = "Sonavire";
constexpr std::string_view kVolumeKey = "Volume";
constexpr std::string_view kMutedKey = "Muted";
constexpr std::string_view kNotificationsKey = "Notifications";
constexpr std::string_view kDirectoryServersKey = "DirectoryServers";
constexpr std::string_view kRecordPartialKey = "RecordPartial";

ProgramSettings ReadSettings(const IniDocument& document) {
  ProgramSettings settings;
  if (const std::optional<std::string> volume = document.Value(kSettingsSection, kVolumeKey)) {
    constexpr int32_t kNotANumber = INT32_MIN;
    const int32_t level = ParseInt32Or(*volume, kNotANumber);
    if (level != kNotANumber) settings.Volume = std::clamp<int32_t>(level, 0, 100);
  }
  settings.Muted = document.ReadString(kSettingsSection, kMutedKey, "0") == "1";
  settings.Notifications = document.ReadString(kSettingsSection, kNotificationsKey, "1") != "0";
  settings.DirectoryServers = document.ReadString(kSettingsSection, kDirectoryServersKey, "");
  settings.RecordPartial = document.ReadString(kSettingsSection, kRecordPartialKey, "0") == "1";
  return settings;
}

void WriteSettings(IniDocument& document, const ProgramSettings& settings) {
  if (!document.FindSection(kSettingsSection) && settings == ProgramSettings{}) return;
  document.SetValue(kSettingsSection, kVolumeKey, std::to_string(settings.Volume));
  document.SetValue(kSettingsSection, kMutedKey, settings.Muted ? "1" : "0");
  // Written only when turned off or already there, so files of older runs gain no key.
  if (!settings.Notifications || document.Value(kSettingsSection, kNotificationsKey))
    document.SetValue(kSettingsSection, kNotificationsKey, settings.Notifications ? "1" : "0");
  if (!settings.DirectoryServers.empty() || document.Value(kSettingsSection, kDirectoryServersKey))
    document.SetValue(kSettingsSection, kDirectoryServersKey, settings.DirectoryServers);
  if (settings.RecordPartial || document.Value(kSettingsSection, kRecordPartialKey))
    document.SetValue(kSettingsSection, kRecordPartialKey, settings.RecordPartial ? "1" : "0");
}

std::string PresetSectionName(int number) {
  return std::string(kPresetSectionPrefix) + std::to_string(number);
}

// N when name is "Preset N" (prefix in any ASCII case, N in decimal without leading
// zeros and within 0..2147483647), otherwise nullopt.
std::optional<int32_t> PresetSectionNumber(std::string_view name) {
  if (name.size() <= kPresetSectionPrefix.size() ||
      !AsciiSameText(name.substr(0, kPresetSectionPrefix.size()), kPresetSectionPrefix))
    return std::nullopt;
  const std::string_view digits = name.substr(kPresetSectionPrefix.size());
  if (digits.size() > 10 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  int64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(number);
}

// NameGiven's value: absent or empty for a name learned from the stream; any other value
// than "directory" (one edited by hand, say) is taken as the listener's, so the name is
// kept rather than lost to the server's.
PresetNameOrigin NameOriginOf(std::string_view value) {
  if (value.empty() || value == "0") return PresetNameOrigin::Automatic;
  return value == kDirectoryNameValue ? PresetNameOrigin::Directory : PresetNameOrigin::Listener;
}

// A text file never holds a NUL byte; such a file is not ours to read or to keep.
bool LooksBinary(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

}  // namespace

void TPresets::LoadFromFile(const std::string& path) {
  Clear();
  Settings = ProgramSettings{};
  FileContents file = ReadRegularFile(path);
  if (file.outcome != FileContents::Outcome::kRead || LooksBinary(file.bytes)) return;
  const IniDocument document = IniDocument::ParseOwned(std::move(file.bytes));
  Settings = ReadSettings(document);

  // Reading sections 0..Count-1 one after another would spend its time on sections that
  // are not there (which add nothing): visit the existing ones in the same order instead.
  const int32_t count = ParseInt32Or(document.ReadString(kGeneralSection, kCountKey, ""), 0);
  std::vector<std::pair<int32_t, IniDocument::SectionId>> sections;
  for (const IniDocument::SectionId section : document.SectionIds()) {
    const std::optional<int32_t> number = PresetSectionNumber(document.SectionName(section));
    if (number && *number < count) sections.emplace_back(*number, section);
  }
  const auto by_number = [](const auto& a, const auto& b) { return a.first < b.first; };
  // A file this program wrote has them in order already.
  if (!std::is_sorted(sections.begin(), sections.end(), by_number))
    std::sort(sections.begin(), sections.end(), by_number);

  ReserveUrls(sections.size());  // one table for the whole file, never rehashed
  items_.reserve(sections.size());
  const auto read = [&document](IniDocument::SectionId section, std::string_view key) {
    return document.ValueView(section, key).value_or(std::string_view());
  };
  for (const auto& [number, section] : sections) {
    const std::string_view url = read(section, kUrlKey);
    if (IsBlank(url)) continue;
    // A second section with the same URL (ASCII case ignored) is skipped whole.
    TRadioPreset* preset = Add(url);
    if (preset == nullptr) continue;
    preset->Name = read(section, kNameKey);
    preset->Genre = read(section, kGenreKey);
    preset->BitRate = ParseInt32Or(read(section, kBitRateKey), 0);
    preset->Metaint = ParseInt32Or(read(section, kMetaintKey), 0);
    preset->DirectoryUuid = read(section, kDirectoryUuidKey);
    // A blank name gives nothing to keep: the server's is learned.
    if (!IsBlank(preset->Name)) preset->NameOrigin = NameOriginOf(read(section, kNameGivenKey));
  }
}

void TPresets::SaveToFile(const std::string& path) const {
  const std::string failure = "Unable to write to " + path;
  FileContents existing = ReadRegularFile(path);
  // What cannot be read cannot be kept: leave it alone rather than overwrite it.
  if (existing.outcome == FileContents::Outcome::kFailed) throw IniWriteError(failure);
  // A binary file (say, one a crash filled with NUL bytes) holds nothing worth keeping.
  IniDocument document = existing.outcome == FileContents::Outcome::kRead && !LooksBinary(existing.bytes)
                             ? IniDocument::ParseOwned(std::move(existing.bytes))
                             : IniDocument();

  document.SetValue(kGeneralSection, kCountKey, std::to_string(Count()));
  for (int number = 0; number < Count(); ++number) {
    const TRadioPreset& preset = Items(number);
    const IniDocument::SectionId section = document.FindOrAddSection(PresetSectionName(number));
    document.SetValue(section, kUrlKey, preset.URL);
    document.SetValue(section, kNameKey, preset.DisplayName());
    document.SetValue(section, kGenreKey, preset.Genre);
    document.SetValue(section, kBitRateKey, std::to_string(preset.BitRate));
    document.SetValue(section, kMetaintKey, std::to_string(preset.Metaint));
    // Only for a station from the directory, or over the id of the one this section held:
    // the files of other stations gain no key.
    if (!preset.DirectoryUuid.empty() || document.ValueView(section, kDirectoryUuidKey))
      document.SetValue(section, kDirectoryUuidKey, preset.DirectoryUuid);
    // Likewise only for a given name, or over the value this section held; a value this
    // program reads as the same origin stays as it is written.
    const std::optional<std::string_view> given = document.ValueView(section, kNameGivenKey);
    if (!given || NameOriginOf(*given) != preset.NameOrigin) {
      if (preset.NameOrigin == PresetNameOrigin::Listener)
        document.SetValue(section, kNameGivenKey, kListenerNameValue);
      else if (preset.NameOrigin == PresetNameOrigin::Directory)
        document.SetValue(section, kNameGivenKey, kDirectoryNameValue);
      else if (given)
        document.SetValue(section, kNameGivenKey, "");
    }
  }

  WriteSettings(document, Settings);

  if (!ReplaceFileAtomically(path, document.Serialize())) throw IniWriteError(failure);
}

}  // namespace sonavire
