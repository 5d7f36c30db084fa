/*
 * Builds the result of one parse: each written entry is trimmed, counted and judged against the
 * base URL, then filed as kept or refused by whether the verdict carries a refusal.
 */
#include "playlist/entries.h"

#include <utility>

#include "base/ascii.h"
#include "playlist/web_address.h"

namespace sonavire::playlist {

std::string Parsed::FailureDetail() const {
  if (!entries.empty()) return {};
  for (auto it = refused.rbegin(); it != refused.rend(); ++it)
    if (!it->entry.empty()) return it->detail;
  if (!refused.empty()) return refused.back().detail;
  return "The playlist lists no stations.";
}

bool EntryCollector::Add(std::string_view written, std::string_view title) {
  written = TrimAsciiWhitespace(written);
  if (written.empty()) return true;
  if (count_ == kMaxEntries) {
    NoteLeftOut();
    return false;
  }
  // Refused entries count towards the limit too, so after 10,000 bad addresses the next one that
  // isn't blank still ends the parse.
  ++count_;
  EntryVerdict verdict = JudgeEntry(base_url_, written);
  if (verdict.refusal.empty())
    parsed_.entries.push_back({std::move(verdict.url), std::string(TrimAsciiWhitespace(title))});
  else
    parsed_.refused.push_back({ShownEntry(written), std::move(verdict.refusal)});
  return true;
}

void EntryCollector::NoteLeftOut() {
  if (left_out_) return;
  left_out_ = true;
  Note("The playlist lists more than " + std::to_string(kMaxEntries) + " entries; the rest are left out.");
}

void EntryCollector::Note(std::string detail) { parsed_.refused.push_back({{}, std::move(detail)}); }

}  // namespace sonavire::playlist
