/*
 * Walks nested playlists with an explicit stack of levels in place of recursion. Next takes one
 * URL from the top level and then awaits an answer: FoundPlaylist pushes a new level above it,
 * Failed records why, and calling Next again without either just moves on. The last failure and
 * the last refusal are kept apart for the final message.
 */
#include "playlist/playlist_walk.h"

#include <utility>

#include "web/url_reference.h"

namespace sonavire::playlist {

PlaylistWalk::PlaylistWalk(std::string url, WalkLimits limits, bool may_reach_private) : limits_(limits) {
  levels_.push_back({{std::move(url)}, {std::string()}, 0, 0, may_reach_private});
}

std::optional<std::string> PlaylistWalk::Next() {
  current_.clear();
  current_depth_ = 0;
  current_may_reach_private_ = true;
  current_title_.clear();
  // Until a URL is handed out below there is nothing to answer for, so a stray FoundPlaylist or
  // Failed is ignored.
  answered_ = true;
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.next == level.urls.size()) {
      levels_.pop_back();
      continue;
    }
    const size_t index = level.next++;
    std::string url = std::move(level.urls[index]);
    // Skipped before the count, so an address already followed uses up none of the allowed opens.
    if (followed_.contains(web::NormaliseUrl(url))) {
      last_refusal_ = "The playlist refers back to itself.";
      continue;
    }
    if (opens_ == limits_.opens) {
      last_refusal_ =
          "The playlists list more addresses than Sonavire tries (" + std::to_string(limits_.opens) + ").";
      levels_.clear();
      break;
    }
    ++opens_;
    current_ = url;
    current_depth_ = level.depth;
    current_may_reach_private_ = level.may_reach_private;
    current_title_ = std::move(level.titles[index]);
    answered_ = false;
    return url;
  }
  return std::nullopt;
}

void PlaylistWalk::FoundPlaylist(const Parsed& parsed, bool entries_may_reach_private) {
  if (answered_) return;
  answered_ = true;
  if (current_depth_ > limits_.depth) {
    last_refusal_ = "Playlists nest deeper than " + std::to_string(limits_.depth) + " levels.";
    return;
  }
  if (!followed_.insert(web::NormaliseUrl(current_)).second) {
    last_refusal_ = "The playlist refers back to itself.";
    return;
  }
  // Noted even when other entries were kept, so there is a reason to show if none of those is
  // reported as failed.
  for (const Refused& refused : parsed.refused) last_refusal_ = refused.detail;
  if (parsed.entries.empty()) {
    last_refusal_ = parsed.FailureDetail();
    return;
  }
  Level level;
  level.depth = current_depth_ + 1;
  level.may_reach_private = entries_may_reach_private;
  level.urls.reserve(parsed.entries.size());
  level.titles.reserve(parsed.entries.size());
  for (const Entry& entry : parsed.entries) {
    level.urls.push_back(entry.url);
    // The inherited title was itself resolved when its level was built, so a name passes down
    // through several untitled levels.
    level.titles.push_back(entry.title.empty() ? current_title_ : entry.title);
  }
  levels_.push_back(std::move(level));
}

void PlaylistWalk::Failed(std::string detail) {
  if (answered_) return;
  answered_ = true;
  last_failure_ = std::move(detail);
}

std::string PlaylistWalk::FailureDetail() const {
  return last_failure_.empty() ? last_refusal_ : last_failure_;
}

}  // namespace sonavire::playlist
