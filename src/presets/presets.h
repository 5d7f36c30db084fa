#pragma once
// The station presets: one stored station (TRadioPreset) and the collection that owns
// them (TPresets). Widget-free; UI thread only; no locks.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sonavire {

// Raised for a position outside the collection: "List index out of bounds (%d)".
class ListIndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when the preset file cannot be written: "Unable to write to %s".
class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a preset's Name came from. A name learned from the stream is automatic and the
// next one the server announces replaces it; a given name is kept.
enum class PresetNameOrigin : uint8_t {
  Automatic,  // empty (the URL is shown) or learned from the server
  Directory,  // the community directory's: its refresh may bring a new one
  Listener,   // typed by the listener: kept whatever the server or the directory say
};

// One stored station. Strings are bytes as the server or the file gave them.
class TRadioPreset {
 public:
  explicit TRadioPreset(std::string url);
  // The copy keeps the id: it stands for the same preset (see TPresets::Restore).
  TRadioPreset(const TRadioPreset&) = default;

  int32_t Metaint = 0;
  std::string Genre;
  const std::string URL;
  std::string Name;
  int32_t BitRate = 0;
  // The station's id in the community directory, for a station added from there; empty
  // for the others.
  std::string DirectoryUuid = {};
  PresetNameOrigin NameOrigin = PresetNameOrigin::Automatic;
  // The name was given (by the listener or the directory), not learned.
  bool NameGiven() const noexcept { return NameOrigin != PresetNameOrigin::Automatic; }

  // Name when it is not blank after trimming spaces and lower bytes; otherwise URL.
  const std::string& DisplayName() const noexcept;
  // BitRate in decimal followed by " kbps".
  std::string BitRateText() const;
  // BitRate becomes the integer the text holds, 0 when it holds none.
  void SetBitRateText(const std::string& text);

  // A number no other preset of this run carries; stays valid after the preset is gone,
  // so a reference to a removed preset can be detected (see TPresets::FindById).
  uint64_t Id() const noexcept { return id_; }

 private:
  friend class TPresets;
  uint64_t id_;
};

// The program's own settings, kept in the preset file's [Sonavire] section.
struct ProgramSettings {
  int32_t Volume = 100;  // the volume control, 0 to 100 (percent)
  bool Muted = false;
  bool Notifications = true;  // a desktop notification for each new title
  // The community directory's servers to use in place of its own: a base URL or a
  // comma-separated list of them; empty for the directory's own.
  std::string DirectoryServers = {};
  bool RecordPartial = false;  // Record keeps the song it began in, from what there is
  bool operator==(const ProgramSettings&) const = default;
};

// The ordered collection; it owns its presets. Order is the order of adding.
class TPresets {
 public:
  TPresets() = default;
  TPresets(const TPresets&) = delete;
  TPresets& operator=(const TPresets&) = delete;

  int Count() const noexcept { return static_cast<int>(items_.size()); }

  // Throws ListIndexError for a position outside 0..Count()-1.
  TRadioPreset& Items(int index) const;

  // Adds a preset for url, or returns nullptr when a preset with the same URL (ASCII
  // case ignored) is already there. Constant time on average.
  TRadioPreset* Add(std::string_view url);

  // The preset whose URL equals url, ASCII case ignored (as Add compares), or nullptr.
  // Constant time on average.
  TRadioPreset* FindByUrl(std::string_view url) const noexcept;

  // Puts back a preset that was removed, with every value of removed (a copy taken before
  // Remove) and its id, at the place its id gives it among the presets there now (its old
  // position when nothing else changed). Returns the preset, or nullptr when a preset with
  // its URL (ASCII case ignored) or its id is there now.
  TRadioPreset* Restore(const TRadioPreset& removed);

  // Releases preset, which must be in the collection; throws ListIndexError (position -1)
  // when it is not.
  void Remove(const TRadioPreset* preset);

  void Clear() noexcept;

  // Position of preset, or -1.
  int IndexOf(const TRadioPreset* preset) const noexcept;
  // The preset with this id, or nullptr when it has been removed. Logarithmic time: the
  // presets are in the order they were made, so their ids ascend.
  TRadioPreset* FindById(uint64_t id) const noexcept;

  // Read by LoadFromFile (defaults when the file has none: a Volume outside 0..100 is
  // taken to the nearest end, a value that is no number is ignored, Muted is "1" or not,
  // Notifications are off only for "0", DirectoryServers as it stands, RecordPartial is
  // on only for "1"), written by SaveToFile (DirectoryServers only when set or already in
  // the file, RecordPartial only when on or already there). The section is written
  // only when the file has it or the settings are not the defaults, so a file that never
  // had them keeps every byte.
  ProgramSettings Settings;

  // Clears the collection and reads the preset file; a missing, unreadable or binary file
  // (one holding a NUL byte) loads as empty. Only the "Preset N" sections present with
  // N below Count are visited, in N order; a blank URL or one already loaded (ASCII case
  // ignored) skips its section. Never throws for the file's contents.
  void LoadFromFile(const std::string& path);
  // Writes the preset file atomically, keeping what the program does not own (a binary
  // old file is replaced); on any failure, including an old file that exists but cannot
  // be read, throws IniWriteError("Unable to write to <path>") and leaves the old
  // file whole. A temporary file left beside it by a save that was killed is removed.
  void SaveToFile(const std::string& path) const;

 private:
  // The slot of url in url_slots_: the one holding the preset of that URL (ASCII case
  // ignored), or the empty one where it would go.
  size_t UrlSlot(std::string_view url, uint64_t hash) const noexcept;
  void GrowUrlSlots(size_t slots);
  void ReserveUrls(size_t presets);

  std::vector<std::unique_ptr<TRadioPreset>> items_;
  // Every preset by its URL, so Add finds a duplicate without a scan: open addressing with
  // linear probing; the size is a power of two at least twice the number of presets. A
  // slot keeps its URL's hash, so a probe looks at a preset only when the hashes agree.
  struct UrlSlotEntry {
    uint64_t hash = 0;
    TRadioPreset* preset = nullptr;  // nullptr: an empty slot
  };
  std::vector<UrlSlotEntry> url_slots_;
};

}  // namespace sonavire
