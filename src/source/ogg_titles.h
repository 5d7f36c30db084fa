#pragma once
// The titles of a chained Ogg stream. An Ogg station (Vorbis or Opus) names each song in
// the comment header of the logical stream that carries it: a new song is a new link of
// the chain, which begins with the beginning-of-stream page of each of its logical
// streams, followed by their headers. OggTitleScanner reads the stream's bytes as they
// come and, once a link's comment header is whole, gives its title written the way ICY
// metadata is ("StreamTitle='Artist - Title';"), at the position of the link's first
// page: the song's first byte, the audio after it being the new song's.
//
// The title is ARTIST (else PERFORMER), " - ", TITLE, or either alone when the other is
// missing. A link with neither gives an empty title, but for the stream's first link
// (the last song's title no longer holds; before the first, there was none). Only the
// first Vorbis or Opus stream of a link is read.
//
// Pages are found as a demuxer finds them: the capture pattern, a header that holds
// together and a CRC that matches; bytes that are not a page are skipped, a byte at a
// time, so a cut-off page (a rejoin, a gap) costs no more than that page. Memory stays
// bounded whatever the stream holds: one page at most is kept (64 KiB), and a comment
// header is read as it passes, keeping only the fields asked for, each cut at
// kMaxFieldBytes, so a cover picture of megabytes costs nothing.
//
// A stream whose first bytes are not an Ogg page is not Ogg: the scanner turns itself off
// and then costs a comparison per call.
//
// A state machine without locks or I/O: one thread at a time. Throws only std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sonavire::engine {

struct OggTitle {
  std::string text;       // "StreamTitle='...';"
  uint64_t position = 0;  // the stream position of the link's first page
  bool operator==(const OggTitle&) const = default;
};

class OggTitleScanner {
 public:
  static constexpr size_t kMaxFieldBytes = 1024;

  // The stream's next bytes, the first of them at stream position `position`. Positions
  // follow on from the last call; when they do not (bytes went missing), the page under
  // way is dropped. Gives the titles whose comment headers these bytes completed.
  std::vector<OggTitle> Feed(std::span<const uint8_t> bytes, uint64_t position);

  // False once the stream's first bytes have shown it is not Ogg.
  bool active() const { return !not_ogg_; }

 private:
  // The comment header of one logical stream, read as its bytes pass.
  class Comments {
   public:
    explicit Comments(bool opus) : magic_(opus ? "OpusTags" : "\x03vorbis") {}
    void Add(std::span<const uint8_t> bytes);
    // The title the fields read so far give (see above); empty when they name none.
    std::string Title() const;

   private:
    enum class Step { Magic, VendorLength, Vendor, Count, FieldLength, Key, Value, Done };
    void Start(Step step);
    void EndField();

    std::string magic_;
    Step step_ = Step::Magic;
    size_t matched_ = 0;   // of magic_
    uint32_t number_ = 0;  // the little-endian number being read
    size_t number_bytes_ = 0;
    uint64_t left_ = 0;  // bytes left of the vendor string or of the field
    uint64_t fields_left_ = 0;
    std::string key_;               // of the field being read, upper case; cut at a few bytes
    std::string* value_ = nullptr;  // where the field's value goes; null: not wanted
    std::string artist_, performer_, title_;
  };

  // One page, whole and checked, that begins at stream position `at`.
  void Page(std::span<const uint8_t> page, uint64_t at, std::vector<OggTitle>& found);
  // The page's segments, of the stream being read: its packets are counted, and the
  // second one's bytes (the comment header) go to comments_.
  void Packets(std::span<const uint8_t> lacing, std::span<const uint8_t> body, std::vector<OggTitle>& found);
  void Emit(std::vector<OggTitle>& found);

  bool not_ogg_ = false;
  bool decided_ = false;          // whether the stream's first bytes were looked at
  std::vector<uint8_t> pending_;  // bytes not yet a page; begins at pending_at_
  uint64_t pending_at_ = 0;
  bool fed_ = false;

  bool previous_was_bos_ = false;
  uint64_t links_ = 0;              // links begun
  uint64_t link_at_ = 0;            // where the current link began
  std::optional<uint32_t> serial_;  // the stream whose comments are read in this link
  uint32_t sequence_ = 0;           // of its last page
  int packet_ = 0;                  // packets of it ended so far
  bool link_done_ = true;           // its title was given (or cannot be)
  std::optional<Comments> comments_;
};

}  // namespace sonavire::engine
