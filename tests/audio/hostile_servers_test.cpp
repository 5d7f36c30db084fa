// Hostile servers through the engine's public calls, one table of scenarios. Each ends in
// its error code, or plays and then ends cleanly, or plays with the metadata and headers it
// should show, all within its bound; after each the engine plays a good station, and once
// the engine is released none of its threads is left.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "audio/facade.h"
#include "icy_metadata.h"
#include "sound_test_support.h"
#include "test_station.h"
#include "tls_test_server.h"
#include "unique_fd.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Fault;

constexpr int kRate = 44100;
constexpr double kTone = 440.0;
const long kToneBin = std::lround(kTone * 1024 / kRate);
const std::string kFirstTitle = "StreamTitle='Tone - First';";

// The hostile end of one scenario: whatever servers it needs, alive for the whole row.
struct Target {
  std::string url;
  std::unique_ptr<test::TestStation> station;
  std::unique_ptr<test::TlsTestServer> tls;
  test::UniqueFd blocker;  // a port bound but not listening: connections are refused
};

test::StationConfig Config(Fault fault, std::vector<std::string> titles = {}) {
  test::StationConfig config;
  config.tone_hz = kTone;
  config.fault = fault;
  if (!titles.empty()) config.titles = std::move(titles);
  return config;
}

Target Station(Fault fault, std::vector<std::string> titles = {}) {
  Target target;
  target.station = std::make_unique<test::TestStation>(Config(fault, std::move(titles)));
  target.url = target.station->url();
  return target;
}

Target RefusingPort() {
  Target target;
  target.blocker = test::UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(target.blocker.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(target.blocker.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  target.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/stream";
  return target;
}

Target UnknownHost() {
  Target target;
  target.url = "http://no-such-host.invalid/stream";
  return target;
}

Target SelfSignedTls() {
  Target target = Station(Fault::None);
  target.tls = std::make_unique<test::TlsTestServer>(target.station->port());
  target.url = target.tls->url();
  return target;
}

// What a row expects of the stream.
enum class Outcome {
  Fails,          // BASS_StreamCreateURL returns 0 with `code` within the bound
  PlaysThenEnds,  // plays the tone, then ChannelIsActive is 0 within the bound
  Plays,          // plays the tone within the bound and is still playing
};

enum class Meta {
  Unchecked,
  None,     // tags 5 stay null
  Exactly,  // tags 5 come to read `meta_text` within the bound
};

struct Scenario {
  const char* name;
  std::function<Target()> make;
  Outcome outcome;
  std::chrono::seconds bound;
  uint32_t code = 0;
  Meta meta = Meta::Unchecked;
  std::string meta_text = {};
  std::vector<std::string> header_lines = {};  // each is one of the lines of tags 4
  // Checks on what the servers saw, once the stream is released.
  std::function<void(const Target&)> check = {};
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// The lines of a tags-4 block (NUL-separated, ended by an empty string).
std::vector<std::string> HeaderLines(const char* block) {
  std::vector<std::string> lines;
  if (block == nullptr) return lines;
  for (const char* line = block; *line != '\0'; line += std::strlen(line) + 1) lines.emplace_back(line);
  return lines;
}

std::optional<std::string> Metadata(HSTREAM stream) {
  const char* text = BASS_StreamGetTags(stream, engine::kTagsIcyMeta);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

double PlayedSeconds(HSTREAM stream) {
  return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream));
}

// The bin of the spectrum's peak, or -1 when there is no spectrum.
long SpectrumPeak(HSTREAM stream) {
  std::array<float, engine::kFft1024Bands> bands{};
  if (BASS_ChannelGetData(stream, bands.data(), engine::kDataFft1024) != 2048) return -1;
  return std::max_element(bands.begin(), bands.end()) - bands.begin();
}

// Some text is not printable as it stands; show it escaped.
std::string Escaped(std::string_view text) {
  std::string shown;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  return shown;
}

std::string Quoted(const std::optional<std::string>& text) {
  return text ? "\"" + Escaped(*text) + "\"" : "null";
}

class HostileServer : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    threads_before_ = test::ThreadCount();
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr)) << BASS_ErrorGetCode();
    BASS_Start();
  }

  void TearDown() override {
    BASS_Free();
    EXPECT_TRUE(test::Eventually([&] { return test::ThreadCount() <= threads_before_; }, 5s))
        << "threads left: " << test::ThreadNames();
  }

  // Opens the hostile URL and checks the row's outcome, metadata and headers.
  void ExpectOutcome(const Scenario& row, const Target& target) {
    const Clock::time_point asked = Clock::now();
    const Clock::time_point deadline = asked + row.bound;
    const auto until_deadline = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(deadline - Clock::now(), Clock::duration::zero()));
    };
    const HSTREAM stream = BASS_StreamCreateURL(target.url.c_str(), 0, engine::kStreamMetadata, nullptr);
    const uint32_t code = BASS_ErrorGetCode();
    const auto opened_after = Clock::now() - asked;

    if (row.outcome == Outcome::Fails) {
      EXPECT_EQ(stream, 0u);
      EXPECT_EQ(code, row.code);
      EXPECT_LE(opened_after, row.bound) << "failed only after "
                                         << std::chrono::duration<double>(opened_after).count() << " s";
      EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
      if (stream != 0) BASS_StreamFree(stream);
      return;
    }

    ASSERT_NE(stream, 0u) << "no stream: code " << code;
    EXPECT_EQ(code, 0u);
    BASS_StreamPlay(stream, true, 0);
    EXPECT_TRUE(test::Eventually([&] { return PlayedSeconds(stream) > 0.3; }, until_deadline()))
        << "played only " << PlayedSeconds(stream) << " s";
    EXPECT_EQ(SpectrumPeak(stream), kToneBin);

    if (row.meta == Meta::Exactly) {
      EXPECT_TRUE(test::Eventually([&] { return Metadata(stream) == row.meta_text; }, until_deadline()))
          << "tags 5: " << Quoted(Metadata(stream)) << ", expected " << Quoted(row.meta_text);
    } else if (row.meta == Meta::None) {
      EXPECT_EQ(Metadata(stream), std::nullopt) << Quoted(Metadata(stream));
    }
    const std::vector<std::string> headers = HeaderLines(BASS_StreamGetTags(stream, engine::kTagsHttp));
    for (const std::string& line : row.header_lines) {
      EXPECT_NE(std::find(headers.begin(), headers.end(), line), headers.end()) << "no header " << line;
    }

    if (row.outcome == Outcome::PlaysThenEnds) {
      EXPECT_TRUE(test::Eventually([&] { return BASS_ChannelIsActive(stream) == 0; }, until_deadline()))
          << "still active after " << row.bound.count() << " s";
      const double played = PlayedSeconds(stream);
      EXPECT_GT(played, 1.0);  // about two seconds of audio, all of it played
      EXPECT_LT(played, 5.0);
    } else {
      EXPECT_NE(BASS_ChannelIsActive(stream), 0u);
    }
    EXPECT_TRUE(BASS_StreamFree(stream));
  }

  // The engine still plays a good station: the tone, a position that moves on, its title.
  void ExpectGoodStationPlays() {
    SCOPED_TRACE("the good station afterwards");
    test::TestStation good(Config(Fault::None));
    const HSTREAM stream = BASS_StreamCreateURL(good.url().c_str(), 0, engine::kStreamMetadata, nullptr);
    ASSERT_NE(stream, 0u) << "code " << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ErrorGetCode(), 0u);
    BASS_StreamPlay(stream, true, 0);
    EXPECT_TRUE(test::Eventually([&] { return PlayedSeconds(stream) > 0.3; }));
    EXPECT_NE(BASS_ChannelIsActive(stream), 0u);
    const double first = PlayedSeconds(stream);
    EXPECT_TRUE(test::Eventually([&] { return PlayedSeconds(stream) > first + 0.2; }));
    EXPECT_EQ(SpectrumPeak(stream), kToneBin);
    EXPECT_TRUE(test::Eventually([&] { return Metadata(stream) == kFirstTitle; }))
        << Quoted(Metadata(stream));
    EXPECT_TRUE(BASS_StreamFree(stream));
  }

  test::DiskSound sound_;
  int threads_before_ = 0;
};

TEST_P(HostileServer, EndsAsDocumentedAndTheNextStationPlays) {
  const Scenario& row = GetParam();
  {
    const Target target = row.make();
    ExpectOutcome(row, target);
    if (row.check) row.check(target);
  }
  ExpectGoodStationPlays();
}

// No request the station received carries a header line that came out of a Location.
void NoInjectedHeader(const Target& target) {
  for (const std::string& request : target.station->received_requests()) {
    EXPECT_EQ(request.find("\nX-Injected"), std::string::npos) << Escaped(request);
    EXPECT_EQ(request.find("\rX-Injected"), std::string::npos) << Escaped(request);
  }
}

std::function<Target()> Make(Fault fault, std::vector<std::string> titles = {}) {
  return [fault, titles] { return Station(fault, titles); };
}

Scenario Title(const char* name, std::string title, std::string shown) {
  return {name, Make(Fault::None, {std::move(title)}), Outcome::Plays, 10s, 0, Meta::Exactly, std::move(shown)};
}

Scenario RawMetadata(const char* name, std::string text) {
  return {name, Make(Fault::RawMetadata, {text}), Outcome::Plays, 10s, 0, Meta::Exactly, text};
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      // Nobody there, or nobody answering.
      {"ConnectionRefused", RefusingPort, Outcome::Fails, 5s, engine::Code(engine::ErrorCode::Network)},
      {"NeverAnswers", Make(Fault::NeverAnswers), Outcome::Fails, 15s, engine::Code(engine::ErrorCode::Network)},
      {"UnknownHost", UnknownHost, Outcome::Fails, 15s, engine::Code(engine::ErrorCode::Network)},
      {"SelfSignedTls", SelfSignedTls, Outcome::Fails, 5s, engine::Code(engine::ErrorCode::Network), Meta::Unchecked, {}, {},
       [](const Target& target) {
         EXPECT_EQ(target.tls->connections(), 1);
         EXPECT_EQ(target.tls->handshakes(), 0);  // refused inside the handshake: no fallback
         EXPECT_EQ(target.station->connections(), 0);
       }},
      // Statuses and redirects.
      {"NotFound", Make(Fault::NotFound), Outcome::Fails, 5s, engine::Code(engine::ErrorCode::HttpStatus)},
      {"ServerError", Make(Fault::ServerError), Outcome::Fails, 5s, engine::Code(engine::ErrorCode::HttpStatus)},
      {"RedirectLoop", Make(Fault::RedirectLoop), Outcome::Fails, 5s, engine::Code(engine::ErrorCode::HttpStatus)},
      {"RedirectToFile", Make(Fault::RedirectToFile), Outcome::Fails, 5s, engine::Code(engine::ErrorCode::HttpStatus)},
      {"RedirectToGopher", Make(Fault::RedirectToGopher), Outcome::Fails, 5s, engine::Code(engine::ErrorCode::HttpStatus),
       Meta::Unchecked, {}, {},
       [](const Target& target) { EXPECT_EQ(target.station->connections(), 1); }},
      {"LocationWithCr", Make(Fault::LocationWithCr), Outcome::Plays, 10s, 0, Meta::Exactly, kFirstTitle,
       {},
       [](const Target& target) {
         NoInjectedHeader(target);
         const auto requests = target.station->received_requests();
         ASSERT_EQ(requests.size(), 2u);
         // The value ends at the CR; what came after it is neither followed nor sent on.
         EXPECT_TRUE(requests[1].starts_with("GET /stream?next=1 ")) << Escaped(requests[1]);
       }},
      {"LocationWithEncodedCrLf", Make(Fault::LocationWithEncodedCrLf), Outcome::Plays, 10s, 0,
       Meta::Exactly, kFirstTitle, {},
       [](const Target& target) {
         NoInjectedHeader(target);
         const auto requests = target.station->received_requests();
         ASSERT_EQ(requests.size(), 2u);
         EXPECT_TRUE(requests[1].starts_with("GET /stream?next=1%0D%0AX-Injected:%201 ")) << requests[1];
       }},
      // Trickles and cuts.
      {"OneBytePerSecondHeaders", Make(Fault::OneBytePerSecond), Outcome::Fails, 25s, engine::Code(engine::ErrorCode::Network)},
      {"OneBytePerSecondBody", Make(Fault::OneBytePerSecondBody), Outcome::Fails, 15s, engine::Code(engine::ErrorCode::Network)},
      {"CloseMidHeaders", Make(Fault::CloseMidHeaders), Outcome::Fails, 5s, engine::Code(engine::ErrorCode::Network)},
      {"CloseMidAudio", Make(Fault::CloseMidAudio), Outcome::PlaysThenEnds, 15s, 0, Meta::Exactly, kFirstTitle},
      {"CloseAfterLengthByte", Make(Fault::CloseAfterLengthByte), Outcome::PlaysThenEnds, 15s, 0,
       Meta::Exactly, kFirstTitle},
      {"CloseMidMetadata", Make(Fault::CloseMidMetadata), Outcome::PlaysThenEnds, 15s, 0, Meta::Exactly,
       kFirstTitle},
      // Metadata intervals that mean none, and one given twice.
      {"MetaintZero", Make(Fault::MetaintZero), Outcome::Plays, 10s, 0, Meta::None, {}, {"icy-metaint: 0"}},
      {"MetaintNegative", Make(Fault::MetaintNegative), Outcome::Plays, 10s, 0, Meta::None, {},
       {"icy-metaint: -1"}},
      {"MetaintAbc", Make(Fault::MetaintAbc), Outcome::Plays, 10s, 0, Meta::None, {}, {"icy-metaint: abc"}},
      {"MetaintTwoToThe70", Make(Fault::MetaintHuge), Outcome::Plays, 10s, 0, Meta::None, {},
       {"icy-metaint: 1180591620717411303424"}},
      {"MetaintWrapsTo8192", Make(Fault::MetaintWrapping), Outcome::Plays, 10s, 0, Meta::None, {},
       {"icy-metaint: 18446744073709559808"}},
      {"MetaintDuplicated", Make(Fault::MetaintDuplicated), Outcome::Plays, 10s, 0, Meta::Exactly, kFirstTitle,
       {"icy-metaint: 8192", "icy-metaint: 16384"}},
      // Metadata blocks that are not well-formed.
      {"LengthByte255WithoutNul", Make(Fault::LengthByte255NoNul), Outcome::Plays, 10s, 0, Meta::Exactly,
       test::FullBlockWithoutNul("Tone - First").substr(1)},
      RawMetadata("StreamTitleEmpty", "StreamTitle="),
      RawMetadata("StreamTitleLoneQuote", "StreamTitle=';"),
      RawMetadata("StreamTitleMissingQuote", "StreamTitle='Open;"),
      RawMetadata("StreamTitleMissingSemicolon", "StreamTitle='Closed'"),
      // Titles with special content: bytes as sent, cut at the first NUL.
      Title("TitleWithNul", std::string("Before\0After", 12), "StreamTitle='Before"),
      Title("TitleWithControlCharacters", "\x01\x07\x1b[31m\t\x7f", "StreamTitle='\x01\x07\x1b[31m\t\x7f';"),
      Title("TitleInvalidUtf8", "\xff\xfe\xc3(\xe2\x82", "StreamTitle='\xff\xfe\xc3(\xe2\x82';"),
      Title("TitleImageTag", "<img src=\"/dev/zero\">", "StreamTitle='<img src=\"/dev/zero\">';"),
      Title("TitleBoldTag", "<b>Bold</b>", "StreamTitle='<b>Bold</b>';"),
      // Not audio.
      {"HtmlPage", Make(Fault::HtmlPage), Outcome::Fails, 12s, engine::Code(engine::ErrorCode::Format)},
      {"PlaylistFile", Make(Fault::Playlist), Outcome::Fails, 12s, engine::Code(engine::ErrorCode::Format)},
      {"RandomBytes", Make(Fault::RandomBytes), Outcome::Fails, 12s, engine::Code(engine::ErrorCode::Format)},
      // Oversized heads.
      {"HeadersOf300KiB", Make(Fault::HugeHeaders), Outcome::Fails, 10s, engine::Code(engine::ErrorCode::Network)},
      {"HeaderLineOf10MB", Make(Fault::HugeHeaderLine), Outcome::Fails, 10s, engine::Code(engine::ErrorCode::Network)},
      // Chunked transfer.
      {"ChunkedMetadataCountedAfterDechunking", Make(Fault::ChunkedTransfer), Outcome::Plays, 10s, 0,
       Meta::Exactly, "StreamTitle='Tone - It's; second';", {"Transfer-Encoding: chunked"}},
      {"ChunkedNegativeSize", Make(Fault::ChunkedNegativeSize), Outcome::Fails, 5s, engine::Code(engine::ErrorCode::Network)},
      {"ChunkedNonHexSize", Make(Fault::ChunkedNonHexSize), Outcome::PlaysThenEnds, 15s, 0, Meta::Exactly,
       kFirstTitle},
  };
  return scenarios;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileServer, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonavire
