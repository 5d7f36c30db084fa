#include "source/ogg_titles.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sonavire::engine {
namespace {

constexpr size_t kHeaderBytes = 27;  // before the segment table
constexpr uint8_t kBeginning = 0x02;
constexpr std::string_view kCapture = "OggS";
// Of a field's key, enough to tell the ones asked for from the rest.
constexpr size_t kLongestKey = 16;

// Ogg's CRC-32: polynomial 0x04c11db7, not reflected, starting at 0, nothing xored after.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> made{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      made[i] = r;
    }
    return made;
  }();
  return table;
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Whether the page's CRC (its bytes 22 to 25) matches the page read with those as zeros.
bool CrcMatches(std::span<const uint8_t> page) {
  const auto& table = CrcTable();
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
  }
  return crc == LittleEndian32(page.data() + 22);
}

bool StartsWith(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

char Upper(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : static_cast<char>(byte);
}

}  // namespace

std::vector<OggTitle> OggTitleScanner::Feed(std::span<const uint8_t> bytes, uint64_t position) {
  std::vector<OggTitle> found;
  if (not_ogg_ || bytes.empty()) return found;
  if (!fed_ || position != pending_at_ + pending_.size()) {
    pending_.clear();  // a gap: the page under way is lost
    pending_at_ = position;
    fed_ = true;
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  if (!decided_) {
    if (pending_.size() < kCapture.size()) return found;
    decided_ = true;
    if (!StartsWith(pending_, kCapture)) {
      not_ogg_ = true;
      std::vector<uint8_t>().swap(pending_);
      return found;
    }
  }

  size_t start = 0;
  for (;;) {
    const auto capture = std::search(pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end(),
                                     kCapture.begin(), kCapture.end());
    if (capture == pending_.end()) {
      // Keep what may be the start of a capture pattern cut by this call's end.
      start = std::max(start, pending_.size() - std::min(pending_.size(), kCapture.size() - 1));
      break;
    }
    start = static_cast<size_t>(capture - pending_.begin());
    const size_t held = pending_.size() - start;
    if (held < kHeaderBytes) break;
    const uint8_t* header = pending_.data() + start;
    if (header[4] != 0) {  // only version 0 exists
      ++start;
      continue;
    }
    const size_t segments = header[26];
    if (held < kHeaderBytes + segments) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += header[kHeaderBytes + i];
    const size_t size = kHeaderBytes + segments + body;
    if (held < size) break;
    const std::span<const uint8_t> page(header, size);
    if (!CrcMatches(page)) {
      ++start;
      continue;
    }
    Page(page, pending_at_ + start, found);
    start += size;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
  pending_at_ += start;
  return found;
}

void OggTitleScanner::Page(std::span<const uint8_t> page, uint64_t at, std::vector<OggTitle>& found) {
  const uint8_t type = page[5];
  const uint32_t serial = LittleEndian32(page.data() + 14);
  const uint32_t sequence = LittleEndian32(page.data() + 18);
  const size_t segments = page[26];
  const std::span<const uint8_t> lacing = page.subspan(kHeaderBytes, segments);
  const std::span<const uint8_t> body = page.subspan(kHeaderBytes + segments);

  const bool beginning = (type & kBeginning) != 0;
  if (beginning && !previous_was_bos_) {
    // The first page of a new link: its song starts here.
    ++links_;
    link_at_ = at;
    serial_.reset();
    comments_.reset();
    packet_ = 0;
    link_done_ = false;
  }
  previous_was_bos_ = beginning;
  if (link_done_) return;
  if (beginning && !serial_) {
    // A beginning page holds one packet, the stream's identification header.
    if (StartsWith(body, "\x01vorbis")) {
      comments_.emplace(false);
    } else if (StartsWith(body, "OpusHead")) {
      comments_.emplace(true);
    } else {
      return;  // another kind of stream (a skeleton, FLAC, video): not read
    }
    serial_ = serial;
    sequence_ = sequence;
    Packets(lacing, body, found);
    return;
  }
  if (!serial_ || serial != *serial_) return;
  if (sequence != sequence_ + 1) {
    link_done_ = true;  // a page of its headers is missing: no title to trust
    return;
  }
  sequence_ = sequence;
  Packets(lacing, body, found);
}

void OggTitleScanner::Packets(std::span<const uint8_t> lacing, std::span<const uint8_t> body,
                              std::vector<OggTitle>& found) {
  // Pages come in sequence (Page checks), so the count says whether a packet runs on.
  size_t offset = 0;
  for (const uint8_t length : lacing) {
    if (packet_ == 1) comments_->Add(body.subspan(offset, length));
    offset += length;
    if (length == 255) continue;  // the packet goes on in the next segment
    if (packet_ == 1) {
      Emit(found);
      return;
    }
    ++packet_;
  }
}

void OggTitleScanner::Emit(std::vector<OggTitle>& found) {
  link_done_ = true;
  std::string title = comments_->Title();
  comments_.reset();
  if (title.empty() && links_ == 1) return;  // no title yet, and none to replace
  found.push_back(OggTitle{"StreamTitle='" + title + "';", link_at_});
}

void OggTitleScanner::Comments::Start(Step step) {
  step_ = step;
  number_ = 0;
  number_bytes_ = 0;
}

void OggTitleScanner::Comments::EndField() {
  value_ = nullptr;
  Start(--fields_left_ == 0 ? Step::Done : Step::FieldLength);
}

void OggTitleScanner::Comments::Add(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size() && step_ != Step::Done) {
    switch (step_) {
      case Step::Magic:
        if (bytes[i++] != static_cast<uint8_t>(magic_[matched_])) {
          step_ = Step::Done;  // not a comment header
        } else if (++matched_ == magic_.size()) {
          Start(Step::VendorLength);
        }
        break;
      case Step::VendorLength:
      case Step::Count:
      case Step::FieldLength: {
        number_ |= static_cast<uint32_t>(bytes[i++]) << (8 * number_bytes_);
        if (++number_bytes_ < 4) break;
        const Step read = step_;
        if (read == Step::VendorLength) {
          left_ = number_;
          Start(left_ > 0 ? Step::Vendor : Step::Count);
        } else if (read == Step::Count) {
          fields_left_ = number_;
          Start(fields_left_ > 0 ? Step::FieldLength : Step::Done);
        } else {
          left_ = number_;
          key_.clear();
          value_ = nullptr;
          if (left_ == 0) {
            EndField();
          } else {
            Start(Step::Key);
          }
        }
        break;
      }
      case Step::Vendor: {
        const size_t skip = static_cast<size_t>(std::min<uint64_t>(left_, bytes.size() - i));
        i += skip;
        left_ -= skip;
        if (left_ == 0) Start(Step::Count);
        break;
      }
      case Step::Key: {
        const uint8_t byte = bytes[i++];
        --left_;
        if (byte == '=') {
          std::string* wanted = nullptr;
          if (key_ == "TITLE") wanted = &title_;
          if (key_ == "ARTIST") wanted = &artist_;
          if (key_ == "PERFORMER") wanted = &performer_;
          // The first field of a key counts; a later one of the same key is skipped.
          value_ = (wanted != nullptr && wanted->empty()) ? wanted : nullptr;
          step_ = Step::Value;
        } else if (key_.size() <= kLongestKey) {
          key_ += Upper(byte);
        }
        if (left_ == 0) EndField();
        break;
      }
      case Step::Value: {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, bytes.size() - i));
        if (value_ != nullptr && value_->size() < kMaxFieldBytes) {
          const size_t room = kMaxFieldBytes - value_->size();
          value_->append(reinterpret_cast<const char*>(bytes.data() + i), std::min(take, room));
        }
        i += take;
        left_ -= take;
        if (left_ == 0) EndField();
        break;
      }
      case Step::Done:
        break;
    }
  }
}

std::string OggTitleScanner::Comments::Title() const {
  const std::string& artist = artist_.empty() ? performer_ : artist_;
  if (artist.empty()) return title_;
  if (title_.empty()) return artist;
  return artist + " - " + title_;
}

}  // namespace sonavire::engine
