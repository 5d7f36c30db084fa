// A live HLS station whose media playlist answers 404 for a while mid-play (its packager
// restarting) is met as a continuous stream's mount is: the player keeps reconnecting on
// its backoff, with no failure, and plays on once the playlist is back. The station is a
// document server whose playlist a publisher thread moves on in real time, one segment of
// AAC (ADTS) a second. Sound goes to SDL's disk driver.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document_server.h"
#include "player_fixture.h"
#include "stop_signal.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::PlayerState;

constexpr int kFramesPerSegment = 43;  // of 1024 samples at 44.1 kHz: 0.9985 s
constexpr double kSegmentSeconds = kFramesPerSegment * 1024.0 / 44100.0;
constexpr int kWindow = 4;  // segments the playlist lists

// The ADTS frames of `bytes`, kFramesPerSegment to a segment.
std::vector<std::string> AdtsSegments(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> segments;
  std::string segment;
  int frames = 0;
  for (size_t at = 0; at + 7 <= bytes.size();) {
    const size_t length = ((bytes[at + 3] & 0x03u) << 11) | (bytes[at + 4] << 3) | (bytes[at + 5] >> 5);
    if ((bytes[at] != 0xFF) || length < 7 || at + length > bytes.size()) break;
    segment.append(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    if (++frames == kFramesPerSegment) {
      segments.push_back(std::move(segment));
      segment.clear();
      frames = 0;
    }
  }
  return segments;
}

// A live presentation on a document server: a new segment every segment's length, the
// playlist naming the last kWindow, except while it is withdrawn (then it answers 404).
class LivePlaylist {
 public:
  explicit LivePlaylist(test::DocumentServer& server)
      : server_(server),
        segments_(AdtsSegments(test::EncodeTone(test::Codec::AacAdts, 440.0, 60.0, 44100, 2, 128))) {
    for (int i = 0; i < kWindow; ++i) Add();
    publisher_ = std::thread([this] {
      while (!stop_.wait_for(std::chrono::duration<double>(kSegmentSeconds)) && next_ < segments_.size())
        Add();
    });
  }
  ~LivePlaylist() {
    stop_.request_stop();
    publisher_.join();
  }

  std::string url() const { return server_.url("/live.m3u8"); }
  void Withdraw() {
    std::lock_guard lock(mutex_);
    withdrawn_ = true;
    server_.Remove("/live.m3u8");
  }
  void Restore() {
    std::lock_guard lock(mutex_);
    withdrawn_ = false;
    Publish();
  }

 private:
  void Add() {
    std::lock_guard lock(mutex_);
    server_.Serve("/seg" + std::to_string(next_) + ".aac",
                  test::Document{200, "audio/aac", segments_[next_]});
    ++next_;
    if (!withdrawn_) Publish();
  }
  void Publish() {
    const size_t first = next_ > kWindow ? next_ - kWindow : 0;
    std::string playlist =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) +
        "\n";
    for (size_t i = first; i < next_; ++i)
      playlist += "#EXTINF:" + std::to_string(kSegmentSeconds) + ",\nseg" + std::to_string(i) + ".aac\n";
    server_.Serve("/live.m3u8", test::Document{200, "application/vnd.apple.mpegurl", playlist});
  }

  test::DocumentServer& server_;
  const std::vector<std::string> segments_;
  std::mutex mutex_;
  size_t next_ = 0;
  bool withdrawn_ = false;
  test::StopSignal stop_;
  std::thread publisher_;
};

class HlsReconnect : public test::PlayerFixture {};

int NotFoundCount(const test::DocumentServer& server, std::string_view path) {
  int count = 0;
  for (const test::AnsweredRequest& request : server.requests())
    if (request.path() == path && request.status == 404) ++count;
  return count;
}

TEST_F(HlsReconnect, APlaylistAnswering404MidPlayIsRejoined) {
  test::DocumentServer server;
  LivePlaylist live(server);
  player_->Open(live.url());
  ASSERT_TRUE(owner_.RunUntil(
      [&] { return player_->Snapshot().seconds_heard > 2.0 || log_.Has(PlayerState::Failed); }, 30s));
  ASSERT_EQ(player_->Snapshot().state, PlayerState::Playing);

  // The playlist goes; it comes back once the player has met its 404 on two attempts.
  live.Withdraw();
  ASSERT_TRUE(owner_.RunUntil(
      [&] { return NotFoundCount(server, "/live.m3u8") >= 3 || log_.Has(PlayerState::Failed); }, 20s));
  ASSERT_FALSE(log_.Has(PlayerState::Failed)) << log_.events.back().failure->detail;
  EXPECT_EQ(player_->Snapshot().state, PlayerState::Reconnecting);
  live.Restore();

  ASSERT_TRUE(owner_.RunUntil(
      [&] {
        return (log_.events.back().state == PlayerState::Playing && log_.Has(PlayerState::Reconnecting)) ||
               log_.Has(PlayerState::Failed);
      },
      20s));
  EXPECT_FALSE(log_.Has(PlayerState::Failed));
  const uint64_t frames_back = player_->Snapshot().frames_played;
  engine::PlayerSnapshot after;
  ASSERT_TRUE(owner_.RunUntil(
      [&] {
        after = player_->Snapshot();
        return after.frames_played > frames_back + 2 * 44100;
      },
      20s));
  EXPECT_EQ(after.state, PlayerState::Playing);
  ASSERT_TRUE(after.has_spectrum);
  EXPECT_NEAR(test::LoudestHz(after), 440.0, 44100.0 / 1024);
}

}  // namespace
}  // namespace sonavire
