// Hostile servers through the player, one table of scenarios. Each ends in its failure's
// code, or plays and then ends cleanly, or plays with the metadata and headers it should
// show, all within its bound; after each the engine plays a good station, and once the
// player and the engine are gone none of their threads is left.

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

#include "icy_metadata.h"
#include "open_outcome.h"
#include "output/engine.h"
#include "owner_queue.h"
#include "player/player.h"
#include "sound_test_support.h"
#include "test_station.h"
#include "tls_test_server.h"
#include "unique_fd.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using engine::ErrorCode;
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
  Fails,          // the open fails with `code` within the bound
  PlaysThenEnds,  // plays the tone, then ends within the bound
  Plays,          // plays the tone within the bound and is still playing
};

enum class Meta {
  Unchecked,
  None,     // no metadata shows
  Exactly,  // the metadata shown comes to read `meta_text` within the bound
};

struct Scenario {
  const char* name;
  std::function<Target()> make;
  Outcome outcome;
  std::chrono::seconds bound;
  ErrorCode code = ErrorCode::Ok;
  Meta meta = Meta::Unchecked;
  std::string meta_text = {};
  std::vector<std::string> header_lines = {};  // each is one of test::HeaderLines
  // Checks on what the servers saw, once the stream is released.
  std::function<void(const Target&)> check = {};
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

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
  void TearDown() override {
    player_.reset();
    engine_.reset();
    EXPECT_TRUE(test::Eventually([&] { return test::ThreadCount() <= threads_before_; }, 5s))
        << "threads left: " << test::ThreadNames();
  }

  engine::PlayerSnapshot Now() const { return player_->Snapshot(); }

  // Opens the hostile URL and checks the row's outcome, metadata and headers.
  void ExpectOutcome(const Scenario& row, const Target& target) {
    const Clock::time_point asked = Clock::now();
    const Clock::time_point deadline = asked + row.bound;
    const auto until_deadline = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(deadline - Clock::now(), Clock::duration::zero()));
    };
    const auto outcome =
        test::OpenAndWait(*player_, owner_, log_, target.url, test::OneStream(), row.bound + 10s);
    const ErrorCode code = test::CodeOf(outcome);
    const auto opened_after = Clock::now() - asked;

    if (row.outcome == Outcome::Fails) {
      EXPECT_EQ(code, row.code);
      EXPECT_LE(opened_after, row.bound)
          << "failed only after " << std::chrono::duration<double>(opened_after).count() << " s";
      EXPECT_FALSE(Now().active());
      player_->Close();
      return;
    }

    ASSERT_EQ(code, ErrorCode::Ok) << "no stream: code " << static_cast<int>(code);
    EXPECT_TRUE(owner_.RunUntil([&] { return Now().seconds_heard > 0.3; }, until_deadline()))
        << "played only " << Now().seconds_heard << " s";
    EXPECT_EQ(test::SpectrumPeak(Now()), kToneBin);

    if (row.meta == Meta::Exactly) {
      EXPECT_TRUE(owner_.RunUntil([&] { return Now().metadata_text == row.meta_text; }, until_deadline()))
          << "metadata: " << Quoted(Now().metadata_text) << ", expected " << Quoted(row.meta_text);
    } else if (row.meta == Meta::None) {
      EXPECT_EQ(Now().metadata_text, std::nullopt) << Quoted(Now().metadata_text);
    }
    const std::vector<std::string> headers = test::HeaderLines(Now());
    for (const std::string& line : row.header_lines) {
      EXPECT_NE(std::find(headers.begin(), headers.end(), line), headers.end()) << "no header " << line;
    }

    if (row.outcome == Outcome::PlaysThenEnds) {
      EXPECT_TRUE(owner_.RunUntil([&] { return !Now().active(); }, until_deadline()))
          << "still active after " << row.bound.count() << " s";
      const double played = Now().seconds_heard;
      EXPECT_GT(played, 1.0);  // about two seconds of audio, all of it played
      EXPECT_LT(played, 5.0);
    } else {
      EXPECT_TRUE(test::Sounding(Now()));
    }
    player_->Close();
  }

  // The engine still plays a good station: the tone, a position that moves on, its title.
  void ExpectGoodStationPlays() {
    SCOPED_TRACE("the good station afterwards");
    test::TestStation good(Config(Fault::None));
    const auto outcome = test::OpenAndWait(*player_, owner_, log_, good.url());
    ASSERT_EQ(test::CodeOf(outcome), ErrorCode::Ok);
    EXPECT_TRUE(owner_.RunUntil([&] { return Now().seconds_heard > 0.3; }));
    EXPECT_TRUE(test::Sounding(Now()));
    const double first = Now().seconds_heard;
    EXPECT_TRUE(owner_.RunUntil([&] { return Now().seconds_heard > first + 0.2; }));
    EXPECT_EQ(test::SpectrumPeak(Now()), kToneBin);
    EXPECT_TRUE(owner_.RunUntil([&] { return Now().metadata_text == kFirstTitle; }))
        << Quoted(Now().metadata_text);
    player_->Close();
  }

  test::DiskSound sound_;  // before the engine: SDL reads the settings when the device opens
  const int threads_before_ = test::ThreadCount();
  std::unique_ptr<engine::Engine> engine_ = [] {
    auto made = std::make_unique<engine::Engine>();
    made->Start();
    return made;
  }();
  test::OwnerQueue owner_;
  test::EventLog log_;
  std::unique_ptr<engine::Player> player_ =
      std::make_unique<engine::Player>(*engine_, owner_.Poster(), log_.Handler());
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
  return {name,
          Make(Fault::None, {std::move(title)}),
          Outcome::Plays,
          10s,
          ErrorCode::Ok,
          Meta::Exactly,
          std::move(shown)};
}

Scenario RawMetadata(const char* name, std::string text) {
  return {name, Make(Fault::RawMetadata, {text}), Outcome::Plays, 10s, ErrorCode::Ok, Meta::Exactly, text};
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      // Nobody there, or nobody answering.
      {"ConnectionRefused", RefusingPort, Outcome::Fails, 5s, ErrorCode::Network},
      {"NeverAnswers", Make(Fault::NeverAnswers), Outcome::Fails, 15s, ErrorCode::Network},
      {"UnknownHost", UnknownHost, Outcome::Fails, 15s, ErrorCode::Network},
      {"SelfSignedTls",
       SelfSignedTls,
       Outcome::Fails,
       5s,
       ErrorCode::Network,
       Meta::Unchecked,
       {},
       {},
       [](const Target& target) {
         EXPECT_EQ(target.tls->connections(), 1);
         EXPECT_EQ(target.tls->handshakes(), 0);  // refused inside the handshake: no fallback
         EXPECT_EQ(target.station->connections(), 0);
       }},
      // Statuses and redirects.
      {"NotFound", Make(Fault::NotFound), Outcome::Fails, 5s, ErrorCode::HttpStatus},
      {"ServerError", Make(Fault::ServerError), Outcome::Fails, 5s, ErrorCode::HttpStatus},
      {"RedirectLoop", Make(Fault::RedirectLoop), Outcome::Fails, 5s, ErrorCode::HttpStatus},
      {"RedirectToFile", Make(Fault::RedirectToFile), Outcome::Fails, 5s, ErrorCode::HttpStatus},
      {"RedirectToGopher",
       Make(Fault::RedirectToGopher),
       Outcome::Fails,
       5s,
       ErrorCode::HttpStatus,
       Meta::Unchecked,
       {},
       {},
       [](const Target& target) { EXPECT_EQ(target.station->connections(), 1); }},
      {"LocationWithCr",
       Make(Fault::LocationWithCr),
       Outcome::Plays,
       10s,
       ErrorCode::Ok,
       Meta::Exactly,
       kFirstTitle,
       {},
       [](const Target& target) {
         NoInjectedHeader(target);
         const auto requests = target.station->received_requests();
         ASSERT_EQ(requests.size(), 2u);
         // The value ends at the CR; what came after it is neither followed nor sent on.
         EXPECT_TRUE(requests[1].starts_with("GET /stream?next=1 ")) << Escaped(requests[1]);
       }},
      {"LocationWithEncodedCrLf",
       Make(Fault::LocationWithEncodedCrLf),
       Outcome::Plays,
       10s,
       ErrorCode::Ok,
       Meta::Exactly,
       kFirstTitle,
       {},
       [](const Target& target) {
         NoInjectedHeader(target);
         const auto requests = target.station->received_requests();
         ASSERT_EQ(requests.size(), 2u);
         EXPECT_TRUE(requests[1].starts_with("GET /stream?next=1%0D%0AX-Injected:%201 ")) << requests[1];
       }},
      // Trickles and cuts.
      {"OneBytePerSecondHeaders", Make(Fault::OneBytePerSecond), Outcome::Fails, 25s, ErrorCode::Network},
      {"OneBytePerSecondBody", Make(Fault::OneBytePerSecondBody), Outcome::Fails, 15s, ErrorCode::Network},
      {"CloseMidHeaders", Make(Fault::CloseMidHeaders), Outcome::Fails, 5s, ErrorCode::Network},
      {"CloseMidAudio", Make(Fault::CloseMidAudio), Outcome::PlaysThenEnds, 15s, ErrorCode::Ok, Meta::Exactly,
       kFirstTitle},
      {"CloseAfterLengthByte", Make(Fault::CloseAfterLengthByte), Outcome::PlaysThenEnds, 15s, ErrorCode::Ok,
       Meta::Exactly, kFirstTitle},
      {"CloseMidMetadata", Make(Fault::CloseMidMetadata), Outcome::PlaysThenEnds, 15s, ErrorCode::Ok,
       Meta::Exactly, kFirstTitle},
      // Metadata intervals that mean none, and one given twice.
      {"MetaintZero",
       Make(Fault::MetaintZero),
       Outcome::Plays,
       10s,
       ErrorCode::Ok,
       Meta::None,
       {},
       {"icy-metaint: 0"}},
      {"MetaintNegative",
       Make(Fault::MetaintNegative),
       Outcome::Plays,
       10s,
       ErrorCode::Ok,
       Meta::None,
       {},
       {"icy-metaint: -1"}},
      {"MetaintAbc",
       Make(Fault::MetaintAbc),
       Outcome::Plays,
       10s,
       ErrorCode::Ok,
       Meta::None,
       {},
       {"icy-metaint: abc"}},
      {"MetaintTwoToThe70",
       Make(Fault::MetaintHuge),
       Outcome::Plays,
       10s,
       ErrorCode::Ok,
       Meta::None,
       {},
       {"icy-metaint: 1180591620717411303424"}},
      {"MetaintWrapsTo8192",
       Make(Fault::MetaintWrapping),
       Outcome::Plays,
       10s,
       ErrorCode::Ok,
       Meta::None,
       {},
       {"icy-metaint: 18446744073709559808"}},
      {"MetaintDuplicated",
       Make(Fault::MetaintDuplicated),
       Outcome::Plays,
       10s,
       ErrorCode::Ok,
       Meta::Exactly,
       kFirstTitle,
       {"icy-metaint: 8192", "icy-metaint: 16384"}},
      // Metadata blocks that are not well-formed.
      {"LengthByte255WithoutNul", Make(Fault::LengthByte255NoNul), Outcome::Plays, 10s, ErrorCode::Ok,
       Meta::Exactly, test::FullBlockWithoutNul("Tone - First").substr(1)},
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
      {"HtmlPage", Make(Fault::HtmlPage), Outcome::Fails, 12s, ErrorCode::Format},
      {"PlaylistFile", Make(Fault::Playlist), Outcome::Fails, 12s, ErrorCode::Format},
      {"RandomBytes", Make(Fault::RandomBytes), Outcome::Fails, 12s, ErrorCode::Format},
      // Oversized heads.
      {"HeadersOf300KiB", Make(Fault::HugeHeaders), Outcome::Fails, 10s, ErrorCode::Network},
      {"HeaderLineOf10MB", Make(Fault::HugeHeaderLine), Outcome::Fails, 10s, ErrorCode::Network},
      // Chunked transfer.
      {"ChunkedMetadataCountedAfterDechunking",
       Make(Fault::ChunkedTransfer),
       Outcome::Plays,
       10s,
       ErrorCode::Ok,
       Meta::Exactly,
       "StreamTitle='Tone - It's; second';",
       {"Transfer-Encoding: chunked"}},
      {"ChunkedNegativeSize", Make(Fault::ChunkedNegativeSize), Outcome::Fails, 5s, ErrorCode::Network},
      {"ChunkedNonHexSize", Make(Fault::ChunkedNonHexSize), Outcome::PlaysThenEnds, 15s, ErrorCode::Ok,
       Meta::Exactly, kFirstTitle},
  };
  return scenarios;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileServer, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sonavire
