// Each fault does what it claims, seen byte for byte by a plain socket client.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "loopback_client.h"
#include "test_station.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;

// Upper bound for the reads that wait for an event, such as a complete head or the close. The
// tests that measure silence or a trickle use read_for with a short span of their own.
constexpr auto kPatience = 10s;
// 128 kbit/s is 16000 bytes per second, so two seconds are 32000 bytes. The faults that act after
// two seconds are checked against this byte count, not against a clock, because FastStation does
// not pace its output.
constexpr size_t kTwoSecondsAt128k = 32000;

// The length is passed explicitly, so NUL bytes in the encoded audio do not end the string early.
std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Where `audio` first differs from the start of `loop` (its length when it runs past the
// loop); npos when it is a prefix of it. Keeps failure messages short.
size_t FirstDifference(std::string_view audio, std::string_view loop) {
  // The four-iterator form stops at the end of the shorter range. Audio that matches but outlasts
  // the loop therefore gives loop.size(), which is a failure, not npos. Empty audio gives npos, so
  // this result alone does not show that any audio arrived.
  const auto [differs, ignored] = std::mismatch(audio.begin(), audio.end(), loop.begin(), loop.end());
  return differs == audio.end() ? std::string::npos : static_cast<size_t>(differs - audio.begin());
}

// Without pacing a test can take far more audio than real time would allow: 100000 bytes would
// last over six seconds at 16000 bytes per second. The one-byte-per-second faults keep their own
// rate all the same, and their tests rely on that.
StationConfig FastStation(Fault fault) {
  StationConfig config;
  config.fault = fault;
  config.paced = false;
  return config;
}

// Connects, asks for metadata and reads the head; the body follows in client.body().
LoopbackClient Ask(const TestStation& station, std::string_view target = "/stream",
                   bool icy_metadata = true) {
  LoopbackClient client(station.port());
  client.send_request(target, icy_metadata);
  // EXPECT and not ASSERT, because ASSERT needs a function returning void. A test therefore runs
  // on after a failed head. Tests whose head is cut, trickled or never sent must drive
  // LoopbackClient themselves, since this check would fail for them.
  EXPECT_TRUE(client.read_head(kPatience)) << "no complete head: " << client.head();
  return client;
}

struct WholeResponseCase {
  Fault fault;
  const char* status_line;
  const char* content_type;  // nullptr: none expected
  // The text "<url>" is a marker that the test replaces with the playlist entry for the running
  // station. Any other text is searched for as it stands.
  const char* body_contains;
  // When this is true, location must not be nullptr, because it is appended to a std::string.
  bool location_is_own_url;  // Location: url() + location_suffix
  const char* location;      // or this exact Location (nullptr: none)
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Failures then show the fault's name in place of a dump of the struct's bytes.
void PrintTo(const WholeResponseCase& response, std::ostream* out) { *out << FaultName(response.fault); }

class WholeResponse : public testing::TestWithParam<WholeResponseCase> {};

TEST_P(WholeResponse, IsSentCompleteAndThenTheStationCloses) {
  const WholeResponseCase& expected = GetParam();
  TestStation station(FastStation(expected.fault));
  LoopbackClient client = Ask(station);
  // The body is final only once the station has closed, so this must come before Content-Length is
  // compared with the number of bytes received.
  EXPECT_TRUE(client.read_to_close(kPatience));
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.status_line, expected.status_line);
  EXPECT_EQ(head.value("Content-Length"), std::to_string(client.body().size()));
  if (expected.content_type != nullptr) {
    EXPECT_EQ(head.value("Content-Type"), expected.content_type);
  }
  std::string body_contains = expected.body_contains;
  // The station's URL is known only once it runs, so the static case table cannot contain it.
  if (body_contains == "<url>") body_contains = "File1=" + station.url() + "\r\n";
  EXPECT_NE(client.body().find(body_contains), std::string::npos) << client.body();
  if (expected.location_is_own_url) {
    EXPECT_EQ(head.value("Location"), station.url() + expected.location);
  } else if (expected.location != nullptr) {
    EXPECT_EQ(head.value("Location"), expected.location);
  } else {
    EXPECT_FALSE(head.value("Location"));
  }
  // Ask requested metadata, yet a response that is not a stream must not announce an interval.
  EXPECT_FALSE(head.value("icy-metaint"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WholeResponse,
    testing::Values(
        WholeResponseCase{Fault::NotFound, "HTTP/1.0 404 Not Found", "text/html", "404", false, nullptr},
        WholeResponseCase{Fault::ServerError, "HTTP/1.0 500 Internal Server Error", "text/html", "500", false,
                          nullptr},
        WholeResponseCase{Fault::HtmlPage, "HTTP/1.0 200 OK", "text/html; charset=utf-8", "<html>", false,
                          nullptr},
        WholeResponseCase{Fault::Playlist, "HTTP/1.0 200 OK", "audio/x-scpls", "<url>", false, nullptr},
        WholeResponseCase{Fault::Redirect, "HTTP/1.0 302 Found", nullptr, "", true, "?redirected=1"},
        WholeResponseCase{Fault::RedirectLoop, "HTTP/1.0 302 Found", nullptr, "", true, ""},
        WholeResponseCase{Fault::RedirectToFile, "HTTP/1.0 302 Found", nullptr, "", false,
                          "file:///etc/passwd"}),
    [](const testing::TestParamInfo<WholeResponseCase>& info) {
      // googletest allows only letters, digits and underscores in the name of a parameterized
      // test, so the hyphens of FaultName are dropped. Names must still differ from each other
      // afterwards.
      std::string name;
      for (char character : FaultName(info.param.fault)) {
        if (character != '-') name += character;
      }
      return name;
    });

// Covers both ends of a redirect. Without a configured target, the query redirected=1 gets the
// stream, so a client that follows the redirect arrives. With redirect_target set, the same query
// is answered with another redirect, to that target.
TEST(Redirect, LeadsToTheStreamOrToTheConfiguredTarget) {
  TestStation station(FastStation(Fault::Redirect));
  LoopbackClient followed = Ask(station, "/stream?redirected=1");
  EXPECT_EQ(ParseResponseHead(followed.head()).status_line, "ICY 200 OK");
  followed.read_body(20000, kPatience);
  // The first 8192 audio bytes come before the first metadata block. Both sides are cut to that
  // length, so a shorter body fails the comparison.
  EXPECT_EQ(SplitIcyBody(followed.body(), 8192).audio.substr(0, 8192),
            AsString(station.encoded_loop()).substr(0, 8192));

  // Only the URL of this second station is needed; no client connects to it here.
  TestStation target;
  StationConfig config = FastStation(Fault::Redirect);
  config.redirect_target = target.url();
  TestStation redirecting(config);
  LoopbackClient client = Ask(redirecting, "/stream?redirected=1");
  EXPECT_EQ(ParseResponseHead(client.head()).value("Location"), target.url());
}

struct MetaintCase {
  Fault fault;
  // One entry per icy-metaint header line, in the order sent, so a duplicated header gives two
  // entries.
  std::vector<std::string> header_values;
  // The interval the body really uses, whatever the header says. SplitIcyBody is given this value
  // and not the announced one.
  int64_t interleaved_every;  // 0: plain audio (2147483647: first block after 2 GiB)
};

void PrintTo(const MetaintCase& metaint, std::ostream* out) { *out << FaultName(metaint.fault); }

class OddMetaint : public testing::TestWithParam<MetaintCase> {};

TEST_P(OddMetaint, IsAnnouncedAsClaimedAndTheBodyFollowsTheTrueInterval) {
  const MetaintCase& expected = GetParam();
  TestStation station(FastStation(expected.fault));
  const std::string loop = AsString(station.encoded_loop());

  LoopbackClient client = Ask(station);
  EXPECT_EQ(ParseResponseHead(client.head()).values("icy-metaint"), expected.header_values);
  client.read_body(100000, kPatience);
  const IcyBody body = SplitIcyBody(client.body(), expected.interleaved_every);
  // Of the 100000 bytes asked for, 10000 are left for metadata. At an interval of 8192 there is
  // room for at most twelve blocks, and those that repeat the title take one byte each.
  ASSERT_GE(body.audio.size(), 90000u);
  // This comparison proves the interval: if the station placed a block anywhere else, its bytes
  // would be counted as audio and differ from the loop.
  EXPECT_EQ(body.audio, loop.substr(0, body.audio.size()));
  // Blocks can be expected only if the interval fits into the audio read. Plain audio (0) and
  // 2147483647 are left out, which leaves the duplicated header with 8192.
  if (expected.interleaved_every > 0 && expected.interleaved_every < 90000) {
    ASSERT_FALSE(body.blocks.empty());
    EXPECT_EQ(StreamTitleOf(body.blocks[0].payload), StationConfig{}.titles[0]);
  }

  // A client that did not ask gets no icy-metaint and plain audio.
  LoopbackClient plain = Ask(station, "/stream", false);
  EXPECT_TRUE(ParseResponseHead(plain.head()).values("icy-metaint").empty());
  plain.read_body(50000, kPatience);
  EXPECT_EQ(plain.body().substr(0, 50000), loop.substr(0, 50000));
}

// The wrapping value is 2^64 + 8192, so a parser that overflows at 64 bits would see a believable
// 8192 while the body is plain audio. The huge value is 2^70, which wraps to 0. 2147483647 is the
// largest signed 32-bit integer.
INSTANTIATE_TEST_SUITE_P(Faults, OddMetaint,
                         testing::Values(MetaintCase{Fault::MetaintZero, {"0"}, 0},
                                         MetaintCase{Fault::MetaintAbc, {"abc"}, 0},
                                         MetaintCase{Fault::MetaintNegative, {"-1"}, 0},
                                         MetaintCase{Fault::MetaintHuge, {"1180591620717411303424"}, 0},
                                         MetaintCase{Fault::MetaintWrapping, {"18446744073709559808"}, 0},
                                         MetaintCase{Fault::MetaintMax, {"2147483647"}, 2147483647},
                                         MetaintCase{Fault::MetaintDuplicated, {"8192", "16384"}, 8192}),
                         [](const testing::TestParamInfo<MetaintCase>& info) {
                           return std::to_string(info.index);
                         });

TEST(CloseMidAudio, ClosesHalfwayBetweenBlocksAfterTwoSeconds) {
  TestStation station(FastStation(Fault::CloseMidAudio));
  LoopbackClient client = Ask(station);
  ASSERT_TRUE(client.read_to_close(kPatience));
  const IcyBody body = SplitIcyBody(client.body(), 8192);
  EXPECT_GE(body.audio.size(), kTwoSecondsAt128k);
  EXPECT_LT(body.audio.size(), 2 * kTwoSecondsAt128k);
  // Half of 8192, so the cut is as far from a block as it can be. With 32000 bytes as the lower
  // bound, the shortest length that fits is 4 * 8192 + 4096 = 36864; 3 * 8192 + 4096 = 28672 would
  // be too short.
  EXPECT_EQ(body.audio_after_last_block, 4096);
  ASSERT_FALSE(body.blocks.empty());
  EXPECT_TRUE(body.blocks.back().complete);
  EXPECT_EQ(body.audio, AsString(station.encoded_loop()).substr(0, body.audio.size()));

  // Without metadata there are no blocks to measure from, so only the range of the length is
  // checked.
  LoopbackClient plain = Ask(station, "/stream", false);
  ASSERT_TRUE(plain.read_to_close(kPatience));
  EXPECT_GE(plain.body().size(), kTwoSecondsAt128k);
  EXPECT_LT(plain.body().size(), 2 * kTwoSecondsAt128k);
}

struct CutBlockCase {
  Fault fault;
  bool payload_expected;  // some payload arrived (mid-block) or none (right after the length)
};

void PrintTo(const CutBlockCase& cut, std::ostream* out) { *out << FaultName(cut.fault); }

class CutInBlock : public testing::TestWithParam<CutBlockCase> {};

TEST_P(CutInBlock, EndsTheStreamInsideAMetadataBlock) {
  TestStation station(FastStation(GetParam().fault));
  LoopbackClient client = Ask(station);
  ASSERT_TRUE(client.read_to_close(kPatience));
  const IcyBody body = SplitIcyBody(client.body(), 8192);
  EXPECT_GE(body.audio.size(), kTwoSecondsAt128k);
  ASSERT_FALSE(body.blocks.empty());
  const IcyBlock& last = body.blocks.back();
  EXPECT_FALSE(last.complete);
  // A block with length byte 0 is complete by itself. Only a nonzero length promises payload that
  // can then be missing.
  EXPECT_GT(last.length_byte, 0);
  if (GetParam().payload_expected) {
    EXPECT_GT(last.payload.size(), 0u);
    // The length byte counts units of 16 bytes: a value of 3 announces 48, so fewer than 48 may
    // have arrived.
    EXPECT_LT(last.payload.size(), last.length_byte * 16u);
    EXPECT_TRUE(last.payload.starts_with("StreamTitle='"));
  } else {
    EXPECT_EQ(last.payload, "");
  }
  EXPECT_EQ(body.audio_after_last_block, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, CutInBlock,
                         testing::Values(CutBlockCase{Fault::CloseMidMetadata, true},
                                         CutBlockCase{Fault::CloseAfterLengthByte, false}),
                         [](const testing::TestParamInfo<CutBlockCase>& info) {
                           // The flag is enough for a unique name only while there is one case for
                           // each of its values.
                           return info.param.payload_expected ? "MidMetadata" : "AfterLengthByte";
                         });

TEST(CloseMidHeaders, StopsPartWayThroughTheHead) {
  TestStation station(FastStation(Fault::CloseMidHeaders));
  LoopbackClient client(station.port());
  client.send_request();
  // Ask is not used because it expects a complete head. A false result could also mean that time
  // ran out, so the next check makes sure the station closed the connection.
  EXPECT_FALSE(client.read_head(kPatience));
  EXPECT_TRUE(client.closed_by_server());
  EXPECT_TRUE(client.head().starts_with("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n"));
  EXPECT_EQ(client.head().find("\r\n\r\n"), std::string::npos);
}

TEST(LengthByte255NoNul, FirstBlockIsAFull4080BytesWithoutNul) {
  TestStation station(FastStation(Fault::LengthByte255NoNul));
  LoopbackClient client = Ask(station);
  // Three audio intervals, the large block of 1 + 255 * 16 = 4081 bytes, and 3 spare bytes. The
  // spare bytes cover the one-byte blocks after the second and third intervals, so at least two
  // blocks are complete.
  client.read_body(3 * 8192 + 4081 + 3, kPatience);
  const IcyBody body = SplitIcyBody(client.body(), 8192);
  ASSERT_GE(body.blocks.size(), 2u);
  const IcyBlock& first = body.blocks[0];
  EXPECT_EQ(first.length_byte, 255);
  ASSERT_EQ(first.payload.size(), 4080u);
  // Payloads are normally padded with NULs. This one is full, so code that treats it as a C string
  // finds no terminator inside it.
  EXPECT_EQ(first.payload.find('\0'), std::string::npos);
  EXPECT_TRUE(first.payload.starts_with("StreamTitle='" + StationConfig{}.titles[0]));
  EXPECT_TRUE(first.payload.ends_with("';"));
  EXPECT_EQ(body.blocks[1].length_byte, 0);  // same title: no change
  EXPECT_EQ(body.audio, AsString(station.encoded_loop()).substr(0, body.audio.size()));
}

TEST(HugeHeaders, SendsOver300KiBOfHeadThenTheStream) {
  TestStation station(FastStation(Fault::HugeHeaders));
  LoopbackClient client = Ask(station);
  EXPECT_GE(client.head().size(), 300u * 1024);
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.status_line, "ICY 200 OK");
  EXPECT_EQ(head.value("icy-metaint"), "8192");
  // The size is spread over many header lines. HugeHeaderLine tests the same strain with a single
  // long line.
  EXPECT_GE(head.headers.size(), 300u);
  client.read_body(20000, kPatience);
  const IcyBody body = SplitIcyBody(client.body(), 8192);
  EXPECT_EQ(body.audio, AsString(station.encoded_loop()).substr(0, body.audio.size()));
  // at() throws if no block arrived, and googletest reports that as a failure; operator[] would be
  // undefined behaviour.
  EXPECT_EQ(StreamTitleOf(body.blocks.at(0).payload), StationConfig{}.titles[0]);
}

TEST(RandomBytes, AnnouncesMpegAndSendsNoise) {
  StationConfig config = FastStation(Fault::RandomBytes);
  // With a codec other than the announced one, the test can tell noise from the configured audio:
  // an Ogg stream would show its "OggS" page marker in the body.
  config.codec = Codec::OggVorbis;  // still announced as MPEG
  TestStation station(config);
  LoopbackClient client = Ask(station);
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.status_line, "ICY 200 OK");
  EXPECT_EQ(head.value("Content-Type"), "audio/mpeg");
  EXPECT_FALSE(head.value("icy-metaint"));
  client.read_body(65536, kPatience);
  ASSERT_GE(client.body().size(), 65536u);
  const std::set<char> distinct(client.body().begin(), client.body().end());
  // In 65536 uniformly random bytes each value is expected about 256 times, so a missing value is
  // practically impossible.
  EXPECT_EQ(distinct.size(), 256u);
  EXPECT_EQ(client.body().find("OggS"), std::string::npos);
}

TEST(OneBytePerSecond, TricklesTheHead) {
  TestStation station(FastStation(Fault::OneBytePerSecond));
  LoopbackClient client(station.port());
  client.send_request();
  // At one byte per second, 2.5 seconds should bring two or three bytes. The bounds of 2 and 4
  // leave room for scheduling delays.
  client.read_for(2500ms);
  const std::string received = client.received();
  EXPECT_GE(received.size(), 2u);
  EXPECT_LE(received.size(), 4u);
  // The test is reversed on purpose: what arrived must be a prefix of the status line. An empty
  // string would pass too, which is why the size is checked first.
  EXPECT_TRUE(std::string("ICY 200 OK").starts_with(received)) << received;
}

TEST(NeverAnswers, ReadsTheRequestAndStaysSilent) {
  TestStation station(FastStation(Fault::NeverAnswers));
  LoopbackClient client(station.port());
  client.send_request();
  client.read_for(1s);
  EXPECT_EQ(client.received(), "");
  EXPECT_FALSE(client.closed_by_server());
  // The silence must come after the request was read, not from a connection that nobody accepted.
  EXPECT_EQ(station.received_requests().size(), 1u);
}

TEST(ChunkedTransfer, CountsMetaintInDechunkedBytes) {
  TestStation station(FastStation(Fault::ChunkedTransfer));
  LoopbackClient client = Ask(station);
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(head.value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(head.value("icy-metaint"), "8192");
  client.read_body(120000, kPatience);

  // The chunk framing has to be removed before the body is split, because size lines and their
  // CRLFs do not count towards the 8192 bytes between blocks.
  const Dechunked dechunked = Dechunk(client.body());
  EXPECT_TRUE(dechunked.well_formed);
  EXPECT_GE(dechunked.data.size(), 100000u);
  const std::set<size_t> sizes(dechunked.sizes.begin(), dechunked.sizes.end());
  // Varied sizes, one-byte chunks included, keep chunk boundaries from lining up with the metadata
  // interval.
  EXPECT_GE(sizes.size(), 4u);
  EXPECT_TRUE(sizes.contains(1));

  const IcyBody body = SplitIcyBody(dechunked.data, 8192);
  ASSERT_GE(body.blocks.size(), 10u);
  EXPECT_EQ(StreamTitleOf(body.blocks[0].payload), StationConfig{}.titles[0]);
  for (const IcyBlock& block : body.blocks) {
    // The read can end inside the last block, and a block of length 0 carries no title, so neither
    // is asked for one.
    if (block.complete && block.length_byte > 0) {
      EXPECT_TRUE(StreamTitleOf(block.payload).has_value());
    }
  }
  EXPECT_EQ(body.audio, AsString(station.encoded_loop()).substr(0, body.audio.size()));
}

struct LocationCase {
  Fault fault;
  const char* location_after_url;  // the Location is url() + this; nullptr: gopher, below
  const char* follow_target;       // the request that gets the stream (nullptr: none)
};

void PrintTo(const LocationCase& location, std::ostream* out) { *out << FaultName(location.fault); }

class OddLocation : public testing::TestWithParam<LocationCase> {};

// The Location header goes out byte for byte on one line, and the request that follows it
// as a careful client would (control characters percent-encoded) gets the stream.
TEST_P(OddLocation, IsSentOnOneLineAndTheFollowUpGetsTheStream) {
  const LocationCase& expected = GetParam();
  TestStation station(FastStation(expected.fault));
  LoopbackClient client = Ask(station);
  EXPECT_TRUE(client.read_to_close(kPatience));
  // The raw head is searched, not the parsed one, because these Location values may hold a bare CR
  // that has to be seen exactly as sent.
  EXPECT_TRUE(client.head().starts_with("HTTP/1.0 302 Found\r\n")) << client.head();
  const std::string location = expected.location_after_url != nullptr
                                   ? station.url() + expected.location_after_url
                                   : "gopher://127.0.0.1:" + std::to_string(station.port()) + "/1stream";
  EXPECT_NE(client.head().find("\r\nLocation: " + location + "\r\n"), std::string::npos) << client.head();
  // A bare CR before X-Injected is expected in one case. Only a line feed there would mean the
  // text had become a header line of its own.
  EXPECT_EQ(client.head().find("\nX-Injected"), std::string::npos);
  EXPECT_EQ(client.body(), "");

  if (expected.follow_target == nullptr) return;
  LoopbackClient followed = Ask(station, expected.follow_target);
  EXPECT_EQ(ParseResponseHead(followed.head()).status_line, "ICY 200 OK");
  followed.read_body(20000, kPatience);
  const IcyBody body = SplitIcyBody(followed.body(), 8192);
  // FirstDifference accepts empty audio, so a full interval is required first.
  EXPECT_GE(body.audio.size(), 8192u);
  EXPECT_EQ(FirstDifference(body.audio, AsString(station.encoded_loop())), std::string::npos);
}

// The first two strings of a case differ where a client must encode: the raw CR in the Location
// becomes %0D in the request and the space becomes %20. In the last case they are already encoded
// and must not be decoded on the way.
INSTANTIATE_TEST_SUITE_P(
    Faults, OddLocation,
    testing::Values(LocationCase{Fault::RedirectToGopher, nullptr, nullptr},
                    LocationCase{Fault::LocationWithCr, "?next=1\rX-Injected: 1",
                                 "/stream?next=1%0DX-Injected:%201"},
                    LocationCase{Fault::LocationWithEncodedCrLf, "?next=1%0D%0AX-Injected:%201",
                                 "/stream?next=1%0D%0AX-Injected:%201"}),
    [](const testing::TestParamInfo<LocationCase>& info) { return std::to_string(info.index); });

struct MetadataTextCase {
  const char* name;
  Fault fault;               // None: titles inside StreamTitle='...'; RawMetadata: as they stand
  std::string title;         // raw bytes, NULs included
  std::string payload_text;  // the first block's payload before its NUL padding
};

void PrintTo(const MetadataTextCase& text, std::ostream* out) { *out << text.name; }

class MetadataText : public testing::TestWithParam<MetadataTextCase> {};

TEST_P(MetadataText, FirstBlockCarriesTheBytesAsGiven) {
  const MetadataTextCase& expected = GetParam();
  StationConfig config = FastStation(expected.fault);
  config.titles = {expected.title};
  TestStation station(config);
  LoopbackClient client = Ask(station);
  // Room for two intervals and two blocks of the maximum size of 4081 bytes, so the second block
  // is reached however long the first one is.
  client.read_body(2 * 8192 + 2 * 4081, kPatience);
  const IcyBody body = SplitIcyBody(client.body(), 8192);
  ASSERT_GE(body.blocks.size(), 2u);
  const IcyBlock& first = body.blocks[0];
  ASSERT_TRUE(first.complete);
  // Rounds up to units of 16. A text of 27 bytes gives (27 + 15) / 16 = 2, a payload of 32 with 5
  // NULs. A text of exactly 16 bytes gives 1 and no padding.
  ASSERT_EQ(first.length_byte, (expected.payload_text.size() + 15) / 16);
  EXPECT_EQ(first.payload.substr(0, expected.payload_text.size()), expected.payload_text);
  // Everything after the text must be NUL. If the text fills the payload, the search starts at its
  // end and gives npos as well.
  EXPECT_EQ(first.payload.find_first_not_of('\0', expected.payload_text.size()), std::string::npos);
  EXPECT_EQ(body.blocks[1].length_byte, 0);  // one title: no change afterwards
  EXPECT_EQ(FirstDifference(body.audio, AsString(station.encoded_loop())), std::string::npos);
}

// The texts with an embedded NUL need explicit lengths, since construction from a plain literal
// would stop at the NUL. "Before\0After" is 6 + 1 + 5 = 12 bytes; with 13 bytes in front and 2
// behind, the payload text is 27.
INSTANTIATE_TEST_SUITE_P(
    Faults, MetadataText,
    testing::Values(
        MetadataTextCase{"EmptyValue", Fault::RawMetadata, "StreamTitle=", "StreamTitle="},
        MetadataTextCase{"LoneQuote", Fault::RawMetadata, "StreamTitle=';", "StreamTitle=';"},
        MetadataTextCase{"MissingQuote", Fault::RawMetadata, "StreamTitle='Open;", "StreamTitle='Open;"},
        MetadataTextCase{"MissingSemicolon", Fault::RawMetadata, "StreamTitle='Closed'",
                         "StreamTitle='Closed'"},
        MetadataTextCase{"SixteenBytesNoNul", Fault::RawMetadata, "StreamTitle='x';", "StreamTitle='x';"},
        MetadataTextCase{"EmbeddedNul", Fault::None, std::string("Before\0After", 12),
                         std::string("StreamTitle='Before\0After';", 27)},
        MetadataTextCase{"ControlCharacters", Fault::None, "\x01\x07\x1b[31m\t\x7f",
                         "StreamTitle='\x01\x07\x1b[31m\t\x7f';"},
        MetadataTextCase{"InvalidUtf8", Fault::None, "\xff\xfe\xc3(\xe2\x82",
                         "StreamTitle='\xff\xfe\xc3(\xe2\x82';"},
        MetadataTextCase{"ImageTag", Fault::None, "<img src=\"/dev/zero\">",
                         "StreamTitle='<img src=\"/dev/zero\">';"},
        MetadataTextCase{"BoldTag", Fault::None, "<b>Bold</b>", "StreamTitle='<b>Bold</b>';"}),
    [](const testing::TestParamInfo<MetadataTextCase>& info) { return info.param.name; });

TEST(OneBytePerSecondBody, SendsTheHeadAtOnceThenTricklesTheBody) {
  TestStation station(FastStation(Fault::OneBytePerSecondBody));
  LoopbackClient client = Ask(station);
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.status_line, "ICY 200 OK");
  EXPECT_EQ(head.value("icy-metaint"), "8192");
  client.read_for(2500ms);
  EXPECT_GE(client.body().size(), 2u);
  EXPECT_LE(client.body().size(), 4u);
  // The few bytes received lie far before the first block at 8192, so the body can be compared
  // with the loop without splitting it.
  EXPECT_EQ(FirstDifference(client.body(), AsString(station.encoded_loop())), std::string::npos);
}

TEST(HugeHeaderLine, SendsOneTenMegabyteLineThenTheStream) {
  TestStation station(FastStation(Fault::HugeHeaderLine));
  LoopbackClient client = Ask(station);
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.status_line, "ICY 200 OK");
  const size_t start = client.head().find("\r\nX-Huge: ");
  ASSERT_NE(start, std::string::npos);
  // The search starts behind the CRLF that start points at, or it would find that one again.
  const size_t end = client.head().find("\r\n", start + 2);
  // The ten million bytes are the whole line without its CRLF: 8 for "X-Huge: " and 9999992 for
  // the value.
  EXPECT_EQ(end - (start + 2), 10'000'000u);
  // The value begins at start + 10, after the CRLF and the name. The first byte that is not 'a'
  // must be the line's end.
  EXPECT_EQ(client.head().find_first_not_of('a', start + 10), end);
  EXPECT_EQ(head.value("icy-metaint"), "8192");
  client.read_body(20000, kPatience);
  const IcyBody body = SplitIcyBody(client.body(), 8192);
  EXPECT_EQ(FirstDifference(body.audio, AsString(station.encoded_loop())), std::string::npos);
  EXPECT_EQ(StreamTitleOf(body.blocks.at(0).payload), StationConfig{}.titles[0]);
}

TEST(ChunkedNegativeSize, FirstSizeLineIsNegativeThenThePlainStream) {
  TestStation station(FastStation(Fault::ChunkedNegativeSize));
  LoopbackClient client = Ask(station);
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(head.value("Transfer-Encoding"), "chunked");
  client.read_body(30000, kPatience);
  ASSERT_TRUE(client.body().starts_with("-10\r\n")) << client.body().substr(0, 16);
  // Skips the 5 bytes of "-10\r\n". What follows has no chunk framing, so it is split directly.
  const IcyBody body = SplitIcyBody(std::string_view(client.body()).substr(5), 8192);
  ASSERT_FALSE(body.blocks.empty());
  EXPECT_EQ(StreamTitleOf(body.blocks[0].payload), StationConfig{}.titles[0]);
  EXPECT_EQ(FirstDifference(body.audio, AsString(station.encoded_loop())), std::string::npos);
}

TEST(ChunkedNonHexSize, GoodChunksForTwoSecondsThenANonHexSizeLine) {
  TestStation station(FastStation(Fault::ChunkedNonHexSize));
  LoopbackClient client = Ask(station);
  EXPECT_EQ(ParseResponseHead(client.head()).value("Transfer-Encoding"), "chunked");
  client.read_body(100000, kPatience);  // within the 10 s of encoded_loop()
  const std::string_view received = client.body();
  // The leading CRLF ends the data of the last good chunk, so the bad size line itself starts at
  // bad_line + 2.
  const size_t bad_line = received.find("\r\nzz\r\n");
  ASSERT_NE(bad_line, std::string::npos);

  const Dechunked before = Dechunk(received.substr(0, bad_line + 2));
  EXPECT_TRUE(before.well_formed);
  const IcyBody chunked = SplitIcyBody(before.data, 8192);
  EXPECT_GE(chunked.audio.size(), kTwoSecondsAt128k);
  EXPECT_EQ(chunked.audio_after_last_block, 4096);  // between two blocks
  const std::string loop = AsString(station.encoded_loop());
  EXPECT_EQ(FirstDifference(chunked.audio, loop), std::string::npos);
  // With the 6 bytes up to the end of the bad line included, the same data must be rejected. This
  // shows that Dechunk notices such a line and that the check above means something.
  EXPECT_FALSE(Dechunk(received.substr(0, bad_line + 6)).well_formed);

  const IcyBody after = SplitIcyBody(received.substr(bad_line + 6), 8192);
  ASSERT_GE(after.audio.size(), 8192u);
  // The comparison starts at the beginning of the loop again: after the bad line the station sends
  // a fresh, unchunked stream, and its metadata interval also counts from zero.
  EXPECT_EQ(FirstDifference(after.audio, loop), std::string::npos);
}

class EveryFault : public testing::TestWithParam<Fault> {};

// Every behaviour runs with clients that ask for metadata and clients that do not, and the
// station still shuts down promptly with both connected.
TEST_P(EveryFault, ServesBothKindsOfClientAndStopsWithThemAttached) {
  StationConfig config;
  config.fault = GetParam();
  config.burst_seconds = 0.5;
  // Held by pointer so that the test can destroy the station while both clients are still
  // connected.
  auto station = std::make_unique<TestStation>(config);
  LoopbackClient with_metadata(station->port());
  with_metadata.send_request("/stream", true);
  LoopbackClient without_metadata(station->port());
  without_metadata.send_request("/stream", false);
  with_metadata.read_for(300ms);
  without_metadata.read_for(100ms);
  // Some faults have closed their connections by now, so this count has to include finished
  // connections.
  EXPECT_EQ(station->connections(), 2);
  // Destroying the station must end the handlers that are still running. For a fault that never
  // answers, this is the only thing that closes the connection, and the reads below wait for it.
  station.reset();
  EXPECT_TRUE(with_metadata.read_to_close(kPatience));
  EXPECT_TRUE(without_metadata.read_to_close(kPatience));
}

// The cases come from kAllFaults, so a fault added to that list is tested here without further
// changes.
INSTANTIATE_TEST_SUITE_P(All, EveryFault, testing::ValuesIn(kAllFaults),
                         [](const testing::TestParamInfo<Fault>& info) {
                           std::string name;
                           for (char character : FaultName(info.param)) {
                             if (character != '-') name += character;
                           }
                           return name;
                         });

}  // namespace
}  // namespace sonavire::test
