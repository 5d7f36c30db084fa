/*
 * Moves station data from the directory into the presets, with the directory id as the link
 * between them. Adding matches by URL and stores the id; DirectoryUuids gathers the ids to ask
 * about; ApplyRefresh matches the answer to presets by id and reports what changed.
 */
#include "app/directory_presets.h"

#include <algorithm>
#include <map>

#include "presets/text_rules.h"

namespace sonavire::app {

AddedStation AddDirectoryStation(TPresets& presets, const directory::DirectoryStation& station) {
  if (TRadioPreset* known = presets.FindByUrl(station.PlayUrl())) {
    // Linking a known preset lets later refreshes find it; an id it already has is not replaced.
    if (known->DirectoryUuid.empty()) known->DirectoryUuid = station.uuid;
    return {known->Id(), false};
  }
  TRadioPreset* preset = presets.Add(station.PlayUrl());
  if (preset == nullptr) return {};  // cannot happen: no preset had the URL
  preset->Name = station.name;
  // The directory's name stays when the station plays: its server often announces
  // another (or the same one for each of its streams).
  if (!IsBlank(station.name)) preset->NameOrigin = PresetNameOrigin::Directory;
  preset->Genre = directory::GenreOfTags(station.tags);
  preset->BitRate = station.bitrate;
  preset->DirectoryUuid = station.uuid;
  return {preset->Id(), true};
}

std::vector<std::string> DirectoryUuids(const TPresets& presets) {
  std::vector<std::string> uuids;
  for (int i = 0; i < presets.Count(); ++i) {
    const std::string& uuid = presets.Items(i).DirectoryUuid;
    // Ids that are not well formed are left out, and a repeated one keeps its first place.
    if (directory::IsStationUuid(uuid) && std::find(uuids.begin(), uuids.end(), uuid) == uuids.end())
      uuids.push_back(uuid);
  }
  return uuids;
}

std::vector<std::string> ApplyRefresh(TPresets& presets,
                                      const std::vector<directory::DirectoryStation>& answer,
                                      uint64_t* active) {
  // The map points into answer, which must stay unchanged during the call. If an id occurs twice,
  // emplace keeps the first station.
  std::map<std::string, const directory::DirectoryStation*> by_uuid;
  for (const directory::DirectoryStation& station : answer)
    if (!station.uuid.empty()) by_uuid.emplace(station.uuid, &station);

  // The presets to visit, by id: a preset made anew must not be visited again.
  std::vector<uint64_t> ids;
  for (int i = 0; i < presets.Count(); ++i)
    if (!presets.Items(i).DirectoryUuid.empty()) ids.push_back(presets.Items(i).Id());

  std::vector<std::string> changes;
  for (const uint64_t id : ids) {
    TRadioPreset* preset = presets.FindById(id);
    const auto found = preset ? by_uuid.find(preset->DirectoryUuid) : by_uuid.end();
    if (found == by_uuid.end()) continue;
    const directory::DirectoryStation& station = *found->second;
    // Taken before any change, so the report line begins with the name the listener knew.
    const std::string before = preset->DisplayName();
    std::vector<std::string> what;
    // A name the listener gave is theirs to keep.
    if (!station.name.empty() && station.name != preset->Name &&
        preset->NameOrigin != PresetNameOrigin::Listener) {
      what.push_back("named \"" + station.name + "\"");
      preset->Name = station.name;
      preset->NameOrigin = PresetNameOrigin::Directory;
    }
    // A bit rate of 0 never overwrites a known one.
    if (station.bitrate != 0 && station.bitrate != preset->BitRate) {
      what.push_back(std::to_string(station.bitrate) + " kbps");
      preset->BitRate = station.bitrate;
    }
    const std::string& url = station.PlayUrl();
    if (url != preset->URL) {
      // FindByUrl may return this very preset, as when only the case of the URL differs; that is
      // no conflict, and the address is still replaced.
      if (presets.FindByUrl(url) != nullptr && presets.FindByUrl(url) != preset) {
        what.push_back("its new address " + url + " is another preset's; kept the old one");
      } else {
        // Copied before Remove because preset then points to the new entry. The copy already holds
        // any name and bit rate updated above.
        const TRadioPreset old = *preset;
        presets.Remove(preset);
        preset = presets.Add(url);  // cannot fail: the URL was no preset's
        preset->Name = old.Name;
        preset->Genre = old.Genre;
        preset->BitRate = old.BitRate;
        preset->Metaint = old.Metaint;
        preset->DirectoryUuid = old.DirectoryUuid;
        preset->NameOrigin = old.NameOrigin;
        // Compared with the id from before the removal, so the active station is followed to its
        // new entry.
        if (active != nullptr && *active == id) *active = preset->Id();
        what.push_back("now at " + url);
      }
    }
    if (what.empty()) continue;
    std::string line = before + ": ";
    // Two changes give a line such as: Old: named "New", 128 kbps.
    for (size_t i = 0; i < what.size(); ++i) line += (i ? ", " : "") + what[i];
    changes.push_back(std::move(line));
  }
  return changes;
}

}  // namespace sonavire::app
