/*
 * Sets a preset's name and the origin that goes with it.
 */
#include "app/rename.h"

#include "presets/text_rules.h"

namespace sonavire::app {

bool RenamePreset(TRadioPreset& preset, const std::string& typed) {
  const std::string name = IsBlank(typed) ? std::string() : typed;
  const PresetNameOrigin origin = name.empty() ? PresetNameOrigin::Automatic : PresetNameOrigin::Listener;
  // Typing the very name an Automatic preset already has still counts as a change: its origin
  // becomes Listener.
  if (preset.Name == name && preset.NameOrigin == origin) return false;
  preset.Name = name;
  preset.NameOrigin = origin;
  return true;
}

}  // namespace sonavire::app
