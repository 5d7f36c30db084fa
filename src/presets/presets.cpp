#include "presets/presets.h"

#include <atomic>
#include <utility>

#include "presets/text_rules.h"

namespace sonavire {
namespace {

std::atomic<uint64_t> next_preset_id{1};

[[noreturn]] void ThrowListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

TRadioPreset::TRadioPreset(std::string url)
    : URL(std::move(url)), id_(next_preset_id.fetch_add(1)) {}

std::string TRadioPreset::DisplayName() const { return IsBlank(Name) ? URL : Name; }

std::string TRadioPreset::BitRateText() const { return std::to_string(BitRate) + " kbps"; }

void TRadioPreset::SetBitRateText(const std::string& text) { BitRate = StrToIntDef(text, 0); }

TRadioPreset& TPresets::Items(int index) const {
  if (index < 0 || index >= Count()) ThrowListIndexError(index);
  return *items_[static_cast<size_t>(index)];
}

TRadioPreset* TPresets::Add(const std::string& url) {
  std::string url_key = AsciiUpperCase(url);
  if (url_keys_.contains(url_key)) return nullptr;
  items_.push_back(std::make_unique<TRadioPreset>(url));
  try {
    url_keys_.insert(std::move(url_key));
  } catch (...) {
    items_.pop_back();
    throw;
  }
  return items_.back().get();
}

void TPresets::Remove(const TRadioPreset* preset) {
  const int index = IndexOf(preset);
  if (index < 0) ThrowListIndexError(index);
  url_keys_.erase(AsciiUpperCase(preset->URL));
  items_.erase(items_.begin() + index);
}

void TPresets::Clear() noexcept {
  items_.clear();
  url_keys_.clear();
}

int TPresets::IndexOf(const TRadioPreset* preset) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == preset) return static_cast<int>(i);
  return -1;
}

TRadioPreset* TPresets::FindById(uint64_t id) const noexcept {
  for (const auto& preset : items_)
    if (preset->Id() == id) return preset.get();
  return nullptr;
}

}  // namespace sonavire
