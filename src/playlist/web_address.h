#pragma once
// Whether a playlist's entry is an address we may open: resolved against the playlist's
// own URL, it must be an http or https URL with a host (the only schemes the engine
// fetches; see the design's rule D6). What it refuses it says why, in a line fit for the
// user. Entries come from the network: control bytes, odd hosts and bad ports are
// refused, spaces and other bytes a URL may not hold are percent-escaped.
//
// Pure functions: any thread, no locks; throw only std::bad_alloc.

#include <cstddef>
#include <string>
#include <string_view>

namespace sonavire::playlist {

// Entries longer than this once resolved and escaped are refused: no server takes a
// request line of that length.
constexpr size_t kMaxUrlBytes = 8192;

// What becomes of one entry: exactly one of the two is non-empty.
struct EntryVerdict {
  std::string url;      // the absolute address to open
  std::string refusal;  // why the entry is refused, e.g. "The playlist's entry rtsp://h/x
                        // uses rtsp:, which Sonavire does not play (only http and https)."
};

// written: the entry as the playlist gives it, blanks around it removed, entities decoded.
// base_url: the playlist's own URL. The kept URL has its scheme in lower case and no dot
// segments in its path; in the user information, path, query and fragment, bytes a URL
// may not hold (space " < > \ ^ ` { | }, bytes from 0x80, a % that starts no escape) are
// percent-escaped. Judging a kept URL again gives it back unchanged.
EntryVerdict JudgeEntry(std::string_view base_url, std::string_view written);

// An entry as a detail line shows it: control bytes as '?', cut after 200 bytes (at a
// UTF-8 character boundary) with "..." appended.
std::string ShownEntry(std::string_view written);

}  // namespace sonavire::playlist
