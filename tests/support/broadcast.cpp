/*
 * Encodes a single tone stream into numbered pieces and copies them to readers, which all follow
 * one clock. join() picks the piece that a new reader starts at and registers it. Each produce()
 * then goes through take(), which encodes as far as needed, copies one piece and moves the reader
 * on, and destroying the source unregisters it. One mutex covers all of this, and pieces are
 * dropped from the front once trim() finds them unneeded.
 */
#include "broadcast.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sonavire::test {

namespace {

// Pieces kept behind the oldest point a new connection can join, for clock jitter.
constexpr double kTrimMarginSeconds = 1.0;

void RequireJoinable(Codec codec) {
  if (codec == Codec::Mp3 || codec == Codec::AacAdts) return;
  throw std::runtime_error(
      "test station: shared_timeline needs a codec whose frames stand alone "
      "(mp3 or aac), not " +
      std::string(CodecName(codec)));
}

}  // namespace

class Broadcast::Reader : public AudioSource {
 public:
  Reader(Broadcast& broadcast, int64_t id, int64_t first_piece, double start_seconds)
      : broadcast_(broadcast), id_(id), next_piece_(first_piece), start_seconds_(start_seconds) {}
  ~Reader() override { broadcast_.leave(id_); }

  double produce(std::vector<uint8_t>& out) override {
    return broadcast_.take(id_, next_piece_++, start_seconds_, out);
  }

 private:
  Broadcast& broadcast_;
  const int64_t id_;
  int64_t next_piece_;
  const double start_seconds_;
};

// The comma expression runs the codec check before the encoder is built, so an unsuitable codec
// fails with the message above.
Broadcast::Broadcast(const ToneParameters& tone, std::chrono::steady_clock::duration on_air)
    : started_(std::chrono::steady_clock::now() - on_air), encoder_((RequireJoinable(tone.codec), tone)) {}

Broadcast::~Broadcast() = default;

double Broadcast::now_seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void Broadcast::encode_through(int64_t index) {
  std::vector<uint8_t> bytes;
  while (first_index_ + static_cast<int64_t>(pieces_.size()) <= index) {
    bytes.clear();
    const double end_seconds = encoder_.produce(bytes);
    if (bytes.empty()) continue;  // the encoder is filling its look-ahead
    Piece piece{bytes_encoded_, seconds_encoded_, end_seconds, bytes};
    bytes_encoded_ += static_cast<int64_t>(bytes.size());
    seconds_encoded_ = end_seconds;
    pieces_.push_back(std::move(piece));
  }
}

// A piece goes only when every reader is past it and it ends before the longest lead plus the
// margin. With a 2 s lead at 10 s, that is before 7 s.
void Broadcast::trim() {
  int64_t keep_from = first_index_ + static_cast<int64_t>(pieces_.size());
  for (const auto& [reader, wanted] : readers_) keep_from = std::min(keep_from, wanted);
  const double oldest_join = now_seconds() - lead_seconds_ - kTrimMarginSeconds;
  while (!pieces_.empty() && first_index_ < keep_from && pieces_.front().end_seconds < oldest_join) {
    pieces_.pop_front();
    ++first_index_;
  }
}

std::unique_ptr<AudioSource> Broadcast::join(int connection, double lead_seconds) {
  std::lock_guard lock(mutex_);
  lead_seconds_ = std::max(lead_seconds_, lead_seconds);
  const double target = std::max(0.0, now_seconds() - lead_seconds);
  // Encode until a piece ends past the target, then take the one that holds it.
  while (pieces_.empty() || pieces_.back().end_seconds <= target) {
    encode_through(first_index_ + static_cast<int64_t>(pieces_.size()));
  }
  int64_t index = first_index_;
  while (index + 1 < first_index_ + static_cast<int64_t>(pieces_.size()) &&
         pieces_[static_cast<size_t>(index + 1 - first_index_)].start_seconds <= target) {
    // Ends on the last piece that starts at or before the target: for pieces starting at 1.45,
    // 1.48 and 1.51 s and a target of 1.5 s, the second.
    ++index;
  }
  const Piece& first = pieces_[static_cast<size_t>(index - first_index_)];
  starts_.push_back({connection, first.byte_offset, first.start_seconds});
  const int64_t id = next_reader_++;
  // Registered before trim(), which therefore keeps this piece, and `first` stays valid for the
  // return below.
  readers_[id] = index;
  trim();
  return std::make_unique<Reader>(*this, id, index, first.start_seconds);
}

double Broadcast::take(int64_t reader, int64_t index, double since_seconds, std::vector<uint8_t>& out) {
  std::lock_guard lock(mutex_);
  encode_through(index);
  const Piece& piece = pieces_.at(static_cast<size_t>(index - first_index_));
  out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
  // Copied out because trim() may destroy the piece once this reader no longer wants it.
  const double end_seconds = piece.end_seconds;
  readers_[reader] = index + 1;
  trim();
  return end_seconds - since_seconds;
}

void Broadcast::leave(int64_t reader) {
  std::lock_guard lock(mutex_);
  readers_.erase(reader);
  trim();
}

std::vector<TimelineStart> Broadcast::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

}  // namespace sonavire::test
