/*
 * Holds the presets as owned objects in collection order, beside an open-addressing hash table
 * that finds them by URL with ASCII case ignored. Table entries point at the objects items_ owns,
 * so adding, restoring, removing and clearing must change both together. Ids ascend along items_,
 * which lets lookup by id be a binary search. Room in the table is reserved before a slot is
 * chosen, because growth moves entries.
 */
#include "presets/presets.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "presets/text_rules.h"

namespace sonavire {
namespace {

// Shared by all collections, so a later preset gets a higher id and appending keeps items_ sorted
// by id.
std::atomic<uint64_t> next_preset_id{1};

// The URL table starts with this many slots.
constexpr size_t kFirstUrlSlots = 16;

[[noreturn]] void ThrowListIndexError(int index) {
  throw ListIndexError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

TRadioPreset::TRadioPreset(std::string url) : URL(std::move(url)), id_(next_preset_id.fetch_add(1)) {}

const std::string& TRadioPreset::DisplayName() const noexcept { return IsBlank(Name) ? URL : Name; }

std::string TRadioPreset::BitRateText() const { return std::to_string(BitRate) + " kbps"; }

void TRadioPreset::SetBitRateText(const std::string& text) { BitRate = ParseInt32Or(text, 0); }

TRadioPreset& TPresets::Items(int index) const {
  if (index < 0 || index >= Count()) ThrowListIndexError(index);
  return *items_[static_cast<size_t>(index)];
}

// Returns null for a URL already held. The slot is filled only after push_back, so a failed
// allocation leaves no entry pointing at a preset that items_ lacks.
TRadioPreset* TPresets::Add(std::string_view url) {
  ReserveUrls(items_.size() + 1);
  const uint64_t hash = AsciiCaseHash(url);
  const size_t slot = UrlSlot(url, hash);
  if (url_slots_[slot].preset != nullptr) return nullptr;
  items_.push_back(std::make_unique<TRadioPreset>(std::string(url)));
  url_slots_[slot] = UrlSlotEntry{hash, items_.back().get()};  // cannot throw
  return items_.back().get();
}

TRadioPreset* TPresets::Restore(const TRadioPreset& removed) {
  if (FindById(removed.Id()) != nullptr || FindByUrl(removed.URL) != nullptr) return nullptr;
  ReserveUrls(items_.size() + 1);
  const uint64_t hash = AsciiCaseHash(removed.URL);
  const size_t slot = UrlSlot(removed.URL, hash);
  // Ids ascend along the collection (FindById relies on it): the preset goes where its id
  // belongs.
  const auto place = std::lower_bound(
      items_.begin(), items_.end(), removed.Id(),
      [](const std::unique_ptr<TRadioPreset>& preset, uint64_t id) { return preset->Id() < id; });
  // Inserting shifts the owning pointers, not the presets, so the table's other entries stay
  // valid.
  TRadioPreset* preset = items_.insert(place, std::make_unique<TRadioPreset>(removed))->get();
  url_slots_[slot] = UrlSlotEntry{hash, preset};  // cannot throw
  return preset;
}

TRadioPreset* TPresets::FindByUrl(std::string_view url) const noexcept {
  if (url_slots_.empty()) return nullptr;
  return url_slots_[UrlSlot(url, AsciiCaseHash(url))].preset;
}

// A preset not held here throws with index -1 before anything changes.
void TPresets::Remove(const TRadioPreset* preset) {
  const int index = IndexOf(preset);
  if (index < 0) ThrowListIndexError(index);

  // Empties the preset's slot, then moves back into the hole every entry after it (up to
  // the next empty slot) whose probe from its home slot passed the hole, so that every
  // entry stays reachable from its home.
  const size_t mask = url_slots_.size() - 1;
  size_t hole = UrlSlot(preset->URL, AsciiCaseHash(preset->URL));
  url_slots_[hole] = UrlSlotEntry{};
  for (size_t next = (hole + 1) & mask; url_slots_[next].preset != nullptr; next = (next + 1) & mask) {
    const size_t home = url_slots_[next].hash & mask;
    // The second form covers a probe that wrapped round the table's end. With 16 slots, hole 15
    // and next 1, an entry with home 15 moves back, while one with home 0 stays, as its probe
    // never met the hole.
    const bool passes_hole = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
    if (!passes_hole) continue;
    url_slots_[hole] = url_slots_[next];
    url_slots_[next] = UrlSlotEntry{};
    hole = next;
  }
  items_.erase(items_.begin() + index);
}

void TPresets::Clear() noexcept {
  items_.clear();
  std::fill(url_slots_.begin(), url_slots_.end(), UrlSlotEntry{});
}

int TPresets::IndexOf(const TRadioPreset* preset) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == preset) return static_cast<int>(i);
  return -1;
}

TRadioPreset* TPresets::FindById(uint64_t id) const noexcept {
  const auto found = std::lower_bound(
      items_.begin(), items_.end(), id,
      [](const std::unique_ptr<TRadioPreset>& preset, uint64_t wanted) { return preset->Id() < wanted; });
  return found != items_.end() && (*found)->Id() == id ? found->get() : nullptr;
}

// Gives the URL's slot, or the empty one where it would go. The table must not be empty, and needs
// a free slot for the loop to end.
size_t TPresets::UrlSlot(std::string_view url, uint64_t hash) const noexcept {
  const size_t mask = url_slots_.size() - 1;
  size_t slot = hash & mask;
  for (;; slot = (slot + 1) & mask) {
    const UrlSlotEntry& entry = url_slots_[slot];
    if (entry.preset == nullptr || (entry.hash == hash && AsciiSameText(entry.preset->URL, url))) return slot;
  }
}

// Keeps the table at most half full: 8 presets fit 16 slots, a ninth doubles them to 32.
void TPresets::ReserveUrls(size_t presets) {
  if (2 * presets <= url_slots_.size()) return;
  size_t slots = std::max(kFirstUrlSlots, url_slots_.size());
  while (slots < 2 * presets) slots *= 2;
  GrowUrlSlots(slots);
}

// slots must be a power of two, since the mask replaces a modulo. Allocation comes before the
// swap, so a throw leaves the table as it was.
void TPresets::GrowUrlSlots(size_t slots) {
  std::vector<UrlSlotEntry> old(slots);
  url_slots_.swap(old);
  // Every URL held is distinct, so each lands in the first free slot from its home.
  const size_t mask = url_slots_.size() - 1;
  for (const UrlSlotEntry& entry : old) {
    if (entry.preset == nullptr) continue;
    size_t slot = entry.hash & mask;
    while (url_slots_[slot].preset != nullptr) slot = (slot + 1) & mask;
    url_slots_[slot] = entry;
  }
}

}  // namespace sonavire
