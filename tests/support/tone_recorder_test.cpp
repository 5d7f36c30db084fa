// The tone recorder on a known signal: paplay plays a file with two tone changes into a
// private PulseAudio server's null sink, and the recorder hears them, 0.8 s apart, dated
// on the steady clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <thread>

#include "private_pulse_server.h"
#include "tone_recorder.h"

// libpulse keeps a few small objects for the life of the process (see scripts/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\nleak:libpulsecommon\n"; }

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;

// A mono 16-bit WAV file of `pieces` (hz, seconds), phase continuous.
void WriteWav(const std::filesystem::path& file, const std::vector<std::pair<double, double>>& pieces) {
  std::vector<int16_t> samples;
  double phase = 0;
  for (const auto& [hz, seconds] : pieces) {
    for (int index = 0; index < static_cast<int>(seconds * kRate); ++index) {
      samples.push_back(static_cast<int16_t>(std::lround(0.5 * 32767 * std::sin(phase))));
      phase += 2 * std::numbers::pi * hz / kRate;
    }
  }
  std::ofstream out(file, std::ios::binary);
  auto put32 = [&](uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
  auto put16 = [&](uint16_t value) { out.write(reinterpret_cast<const char*>(&value), 2); };
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  put32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(kRate);
  put32(kRate * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(data_bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

TEST(ToneRecorder, HearsTheChangesOfAPlayedFileWhenTheyArePlayed) {
  TempFolder folder;
  PrivatePulseServer server(folder.path());
  ASSERT_TRUE(server.installed()) << "this test needs pulseaudio on PATH";
  ASSERT_TRUE(server.Running()) << server.log();
  const auto paplay = FindOnPath("paplay");
  ASSERT_TRUE(paplay) << "this test needs paplay (Debian package pulseaudio-utils)";
  const std::filesystem::path file = folder.path() / "switch.wav";
  WriteWav(file, {{440, 0.6}, {880, 0.8}, {440, 0.6}});

  ToneRecorder recorder(server.address(), std::string(PrivatePulseServer::kSink) + ".monitor");
  // The recording runs, and its newest frame was heard about now.
  ASSERT_TRUE(Eventually([&] { return recorder.frames() > kRate / 5; }, 5s)) << recorder.error();
  const double freshness = Seconds(recorder.heard_at(static_cast<double>(recorder.frames())) - Clock::now());
  EXPECT_LT(std::abs(freshness), 0.060) << freshness;

  const Clock::time_point launched = Clock::now();
  std::vector<std::string> environment = server.environment();
  {
    Child player({*paplay, "--server=" + server.address(),
                  std::string("--device=") + PrivatePulseServer::kSink, "--latency-msec=20", file.string()},
                 environment, "", (folder.path() / "paplay.log").string());
    ASSERT_TRUE(Eventually([&] { return !player.Running(); }, 10s));
  }
  // The last of it reaches the monitor, after the server's latency, which nothing here
  // announces: only time going by lets it through.
  std::this_thread::sleep_for(200ms);
  const std::vector<ToneRecorder::HeardChange> changes = recorder.tone_changes(440, 880);
  ASSERT_EQ(changes.size(), 2u) << ReadText(folder.path() / "paplay.log");
  EXPECT_EQ(changes[0].to_hz, 880);
  EXPECT_EQ(changes[1].to_hz, 440);
  const double spacing = Seconds(changes[1].at - changes[0].at);
  const double first = Seconds(changes[0].at - launched);
  std::printf(
      "changes heard %.4f s apart; the first %.3f s after paplay started (0.6 s into the file); "
      "newest frame dated %+.1f ms from now\n",
      spacing, first, freshness * 1000);
  EXPECT_NEAR(spacing, 0.8, 0.003);
  // paplay takes a moment to start and connect; it cannot be heard before it played,
  // but a change is placed only to within a few ms (the windows' hop, the dating).
  EXPECT_GE(first, 0.6 - 0.015);
  EXPECT_LE(first, 0.6 + 0.3);
}

}  // namespace
}  // namespace sonavire::test
