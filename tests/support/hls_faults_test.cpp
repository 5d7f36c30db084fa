// The HLS station's encryption (AES-128 with implied and explicit IVs, the key over https,
// SAMPLE-AES announced), its faults one at a time, and what it records.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hls_reader.h"
#include "hls_station.h"
#include "loopback_client.h"
#include "loopback_fetch.h"
#include "loopback_listener.h"
#include "openssl_handles.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A status other than 200 fails the test but does not stop it; the body comes back regardless.
std::string Get(const std::string& url) {
  const FetchedResponse fetched = LoopbackFetchUrl(url);
  EXPECT_EQ(fetched.status, 200) << url;
  return fetched.body;
}

int StatusOf(const std::string& url) { return LoopbackFetchUrl(url).status; }

// One GET over TLS, trusting exactly `trusted_pem`; the whole response, or nothing when the
// handshake or the certificate check fails.
std::optional<std::string> TlsGet(uint16_t port, std::string_view target, const std::string& trusted_pem) {
  // Declared before ssl so that it is closed after it: SSL_set_fd leaves the descriptor with its
  // owner.
  UniqueFd socket = ConnectToLoopback(port);
  if (!socket.valid()) return std::nullopt;
  // Bounds each blocking read at 10 s, so a server that goes quiet fails the test instead of
  // hanging it.
  timeval timeout{10, 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  SslContextPtr context(SSL_CTX_new(TLS_client_method()));
  // A TLS client does not check the peer by default; with SSL_VERIFY_PEER a bad certificate makes
  // SSL_connect fail.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  BioPtr bio(BIO_new_mem_buf(trusted_pem.data(), static_cast<int>(trusted_pem.size())));
  CertificatePtr anchor(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!anchor) return std::nullopt;
  // The store takes its own reference, so anchor still frees its own. No system roots are loaded,
  // which leaves this as the one trusted certificate.
  X509_STORE_add_cert(SSL_CTX_get_cert_store(context.get()), anchor.get());
  SslPtr ssl(SSL_new(context.get()));
  // Trust in the certificate alone says nothing about the address; this also requires it to name
  // 127.0.0.1.
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
  SSL_set_fd(ssl.get(), socket.get());
  if (SSL_connect(ssl.get()) != 1) return std::nullopt;
  // Asking for HTTP/1.0 and close lets the end of the connection mark the end of the body, so the
  // loop below needs no length.
  const std::string request =
      "GET " + std::string(target) + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) return std::nullopt;
  std::string response;
  char buffer[4096];
  int read = 0;
  // An orderly close, an error and a timeout all end the loop alike; the caller gets what had
  // arrived and must check it.
  while ((read = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0) {
    response.append(buffer, static_cast<size_t>(read));
  }
  return response;
}

struct AesCase {
  HlsFormat format;
  HlsIv iv;
  const char* label;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the case.
void PrintTo(const AesCase& item, std::ostream* out) { *out << item.label; }

class HlsAes : public testing::TestWithParam<AesCase> {};

// Every segment is the plain station's segment (same configuration but for encryption)
// in AES-128-CBC with PKCS#7 under the station's key and the IV the playlist gives or
// implies; the other IV does not give it back. fMP4's init segment stays plain and is named
// before the key.
TEST_P(HlsAes, SegmentsDecryptWithTheKeyAndTheirIvToThePlainBytes) {
  const AesCase& item = GetParam();
  HlsConfig config{.format = item.format, .segment_seconds = 0.5, .window_segments = 4, .iv = item.iv};
  // Built before encryption is switched on, so it serves the same segments in the clear for
  // comparison.
  HlsStation plain(config);
  config.encryption = HlsEncryption::Aes128;
  HlsStation station(config);

  const std::string text = Get(station.media_url());
  const ReadMedia playlist = ReadMediaPlaylist(text);
  ASSERT_EQ(playlist.segments.size(), 4u);
  // Left open at the end: with explicit IVs the line goes on with an IV attribute, and a prefix
  // match counts both forms.
  const std::string key_line = "#EXT-X-KEY:METHOD=AES-128,URI=\"" + station.key_url() + "\"";
  size_t key_lines = 0;
  for (const std::string& line : playlist.tag_lines) key_lines += line.starts_with(key_line) ? 1 : 0;
  EXPECT_EQ(key_lines, item.iv == HlsIv::Explicit ? 4u : 1u) << text;
  if (item.format == HlsFormat::Fmp4) {
    // A key applies to what follows it in the playlist, so a map named after it would be taken as
    // encrypted.
    EXPECT_LT(text.find("#EXT-X-MAP:"), text.find("#EXT-X-KEY:"));
    EXPECT_EQ(Get(station.url("/high/init.mp4")), Get(plain.url("/high/init.mp4")));
  }

  const std::string key_body = Get(station.key_url());
  // Must stop the test here: the copy below writes as many bytes as the body has into a 16-byte
  // block.
  ASSERT_EQ(key_body.size(), 16u);
  AesBlock key{};
  std::copy(key_body.begin(), key_body.end(), key.begin());
  EXPECT_EQ(key, station.key());

  for (const ReadSegment& segment : playlist.segments) {
    EXPECT_EQ(segment.key.at("METHOD"), "AES-128");
    const AesBlock implied = IvFromSequence(static_cast<uint64_t>(segment.sequence));
    AesBlock iv = implied;
    // A wrong IV to try: the next segment's when IVs are implied, replaced below by the implied
    // one when they are listed.
    AesBlock other = station.iv_for(segment.sequence + 1);
    if (item.iv == HlsIv::Explicit) {
      ASSERT_TRUE(segment.key.contains("IV"));
      const auto listed = ReadHexIv(segment.key.at("IV"));
      ASSERT_TRUE(listed);
      EXPECT_EQ(*listed, station.iv_for(segment.sequence));
      // Were the two equal, a reader that ignored the IV attribute would go unnoticed.
      EXPECT_NE(*listed, implied);
      iv = *listed;
      other = implied;
    } else {
      EXPECT_FALSE(segment.key.contains("IV"));
      EXPECT_EQ(station.iv_for(segment.sequence), implied);
    }
    const std::string encrypted = Get(ResolveUri(station.media_url(), segment.uri));
    const std::string expected = Get(ResolveUri(plain.media_url(), segment.uri));
    // PKCS#7 adds 1 to 16 bytes, a whole block when the length is already a multiple of 16: 31
    // bytes become 32, and 32 become 48.
    EXPECT_EQ(encrypted.size(), (expected.size() / 16 + 1) * 16);
    EXPECT_EQ(DecryptAes128Cbc(encrypted, key, iv), expected) << segment.sequence;
    // In CBC a wrong IV spoils only the first 16 bytes, and the padding of a longer segment still
    // checks out, so the contents have to be compared.
    EXPECT_NE(DecryptAes128Cbc(encrypted, key, other), expected) << segment.sequence;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, HlsAes,
                         testing::Values(AesCase{HlsFormat::AacAdts, HlsIv::FromSequence, "AacImpliedIv"},
                                         AesCase{HlsFormat::Mp3, HlsIv::Explicit, "Mp3ExplicitIv"},
                                         AesCase{HlsFormat::MpegTs, HlsIv::Explicit, "TsExplicitIv"},
                                         AesCase{HlsFormat::Fmp4, HlsIv::FromSequence, "Fmp4ImpliedIv"}),
                         [](const testing::TestParamInfo<AesCase>& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // which rules the labels too.
                           return std::string(info.param.label);
                         });

// With key_over_https the playlist names the key on the TLS front, which a client that
// trusts the front's certificate reads it from (and which relays to the station's /key).
TEST(HlsKey, OverHttpsComesThroughTheTlsFront) {
  HlsStation station({.encryption = HlsEncryption::Aes128, .key_over_https = true});
  const std::string url = station.key_url();
  ASSERT_TRUE(url.starts_with("https://127.0.0.1:")) << url;
  ASSERT_TRUE(url.ends_with("/key"));
  EXPECT_NE(Get(station.media_url()).find("URI=\"" + url + "\""), std::string::npos);
  // The prefix checked above is 18 characters long, so the port runs from index 18 to the next
  // slash. With port 8443 that slash is at 22, and substr takes 4 characters.
  const auto port = static_cast<uint16_t>(std::stoi(url.substr(18, url.find('/', 18) - 18)));
  ASSERT_FALSE(station.certificate_pem().empty());
  const auto response = TlsGet(port, "/key", station.certificate_pem());
  ASSERT_TRUE(response);
  const size_t body = response->find("\r\n\r\n");
  // Without the blank line, npos + 4 below would wrap round to 3 and compare the wrong part.
  ASSERT_NE(body, std::string::npos);
  EXPECT_TRUE(response->starts_with("HTTP/1.1 200 OK\r\n"));
  // The length is given because a key may contain zero bytes, at which a plain C string would end.
  EXPECT_EQ(response->substr(body + 4), std::string(reinterpret_cast<const char*>(station.key().data()), 16));
  EXPECT_TRUE(HlsStation().certificate_pem().empty());
}

TEST(HlsKey, SampleAesIsAnnouncedWhileSegmentsStayPlain) {
  const HlsConfig config{.segment_seconds = 0.5, .window_segments = 2, .titles = {}};
  HlsStation plain(config);
  HlsConfig sample_aes = config;
  sample_aes.encryption = HlsEncryption::SampleAes;
  HlsStation station(sample_aes);
  const ReadMedia playlist = ReadMediaPlaylist(Get(station.media_url()));
  ASSERT_EQ(playlist.segments.size(), 2u);
  const auto& key = playlist.segments[0].key;
  EXPECT_EQ(key.at("METHOD"), "SAMPLE-AES");
  EXPECT_EQ(key.at("URI"), station.key_url());
  EXPECT_EQ(key.at("KEYFORMAT"), "identity");
  // Equal bytes show that the station only announces SAMPLE-AES and leaves the segment as it was.
  EXPECT_EQ(Get(station.url("/high/1.aac")), Get(plain.url("/high/1.aac")));
}

TEST(HlsKey, AnswersForbiddenWhenToldTo) {
  HlsStation station({.encryption = HlsEncryption::Aes128, .key_forbidden = true});
  EXPECT_NE(Get(station.media_url()).find("METHOD=AES-128"), std::string::npos);
  // Playlist and segments are still served, so a client meets the refusal only when it fetches the
  // key.
  EXPECT_EQ(StatusOf(station.key_url()), 403);
  EXPECT_EQ(StatusOf(station.url("/high/0.aac")), 200);
  EXPECT_EQ(StatusOf(HlsStation().url("/key")), 404);  // no key without encryption
}

struct SegmentFaultCase {
  const char* label;
  HlsSegmentFault fault;
  std::vector<int> statuses;  // of the faulty segment, asked again and again
};

void PrintTo(const SegmentFaultCase& item, std::ostream* out) { *out << item.label; }

class HlsSegmentFaults : public testing::TestWithParam<SegmentFaultCase> {};

TEST_P(HlsSegmentFaults, HitTheNamedSegmentOnlyAsOftenAsAsked) {
  const SegmentFaultCase& item = GetParam();
  // Numbering from 50 puts the faults at 51 to 54 and their neighbours at 50 to 55 inside the
  // first window of six.
  HlsStation station({.first_sequence = 50, .segment_faults = {item.fault}});
  const std::string faulty = station.url("/high/" + std::to_string(item.fault.sequence) + ".aac");
  // One request per listed status, in order: {404, 200, 200} is a fault spent on the first request
  // and gone after it.
  for (size_t attempt = 0; attempt < item.statuses.size(); ++attempt) {
    const FetchedResponse fetched = LoopbackFetchUrl(faulty);
    EXPECT_EQ(fetched.status, item.statuses[attempt]) << attempt;
    EXPECT_EQ(fetched.head.value("Retry-After").has_value(), fetched.status == 503);
  }
  // Its neighbours, and the same segment of another variant, are untouched.
  EXPECT_EQ(StatusOf(station.url("/high/" + std::to_string(item.fault.sequence + 1) + ".aac")), 200);
  EXPECT_EQ(StatusOf(station.url("/high/" + std::to_string(item.fault.sequence - 1) + ".aac")), 200);
  // A one-time fault is counted per variant: high has used its up, yet low still fails on its
  // first request.
  if (item.fault.once) {
    EXPECT_EQ(StatusOf(station.url("/low/" + std::to_string(item.fault.sequence) + ".aac")),
              item.fault.status);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HlsSegmentFaults,
    testing::Values(
        SegmentFaultCase{"NotFoundOnce", {.sequence = 52, .status = 404, .once = true}, {404, 200, 200}},
        SegmentFaultCase{"NotFoundAlways", {.sequence = 53, .status = 404}, {404, 404, 404}},
        SegmentFaultCase{"UnavailableOnce", {.sequence = 54, .status = 503, .once = true}, {503, 200}},
        SegmentFaultCase{"UnavailableAlways", {.sequence = 51, .status = 503}, {503, 503, 503}}),
    [](const testing::TestParamInfo<SegmentFaultCase>& info) { return std::string(info.param.label); });

TEST(HlsFaults, EverySegmentMissingLeavesOnlyThePlaylists) {
  for (const HlsFormat format : {HlsFormat::AacAdts, HlsFormat::Fmp4}) {
    HlsStation station({.format = format, .every_segment_missing = true});
    const ReadMedia playlist = ReadMediaPlaylist(Get(station.media_url()));
    ASSERT_EQ(playlist.segments.size(), 6u);
    for (const ReadSegment& segment : playlist.segments) {
      EXPECT_EQ(StatusOf(ResolveUri(station.media_url(), segment.uri)), 404) << segment.uri;
    }
    if (format == HlsFormat::Fmp4) {
      EXPECT_EQ(StatusOf(station.url("/high/init.mp4")), 404);
    }
    EXPECT_EQ(StatusOf(station.master_url()), 200);
    EXPECT_TRUE(station.served_segments().empty());
  }
}

TEST(HlsFaults, VideoSegmentsMissingLeavesTheAudioVariants) {
  HlsStation station({.format = HlsFormat::Fmp4, .video_segments_missing = true});
  // The video playlist still lists its segments, though fetching them gives 404.
  EXPECT_EQ(ReadMediaPlaylist(Get(station.media_url("video"))).segments.size(), 6u);
  EXPECT_EQ(StatusOf(station.url("/video/3.m4s")), 404);
  EXPECT_EQ(StatusOf(station.url("/video/init.mp4")), 404);
  EXPECT_EQ(StatusOf(station.url("/high/3.m4s")), 200);
  EXPECT_EQ(StatusOf(station.url("/low/3.m4s")), 200);
  // Without the fault the video variant serves the high variant's bytes.
  HlsStation whole({.format = HlsFormat::Fmp4});
  EXPECT_EQ(Get(whole.url("/video/3.m4s")), Get(whole.url("/high/3.m4s")));
}

// Frozen after 0.4 s: the playlist a client reads at 0.5 s and at 1.3 s is the same body,
// the window stays where it was and nothing past it appears, though 1.3 s of segments
// a quarter second long have gone by.
TEST(HlsFaults, AFrozenPlaylistKeepsItsBodyAndNothingNewComes) {
  // The window opens with segments 0 to 2. Segment 3 comes at 0.25 s and segment 4 would come at
  // 0.5 s, after the freeze, so 3 stays the last.
  HlsStation station({.segment_seconds = 0.25, .window_segments = 3, .playlist_freezes_after_seconds = 0.4});
  std::this_thread::sleep_for(500ms);  // past the freeze at 0.4 s, which nothing announces
  const std::string early = Get(station.media_url());
  const HlsWindow window = station.window();
  EXPECT_EQ(window.last_sequence, 3);  // one segment came in the first 0.4 s
  // Nothing new comes: only time going by shows it, three segments' worth here.
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(Get(station.media_url()), early);
  EXPECT_EQ(station.window().first_sequence, window.first_sequence);
  EXPECT_EQ(station.window().last_sequence, window.last_sequence);
  EXPECT_EQ(StatusOf(station.url("/high/" + std::to_string(window.last_sequence) + ".aac")), 200);
  EXPECT_EQ(StatusOf(station.url("/high/" + std::to_string(window.last_sequence + 1) + ".aac")), 404);
}

TEST(HlsRecords, LogRequestsAndServedSegmentsInOrder) {
  // The fault names no status; the default is 404, as the third entry of statuses expects.
  HlsStation station({.first_sequence = 10, .segment_faults = {{.sequence = 12, .once = true}}});
  for (const char* target : {"/master.m3u8", "/high/live.m3u8", "/high/12.aac", "/high/12.aac", "/low/14.aac",
                             "/nowhere", "/high/13.aac"}) {
    LoopbackFetch(station.port(), target);
  }
  const std::vector<HlsRequest> requests = station.requests();
  ASSERT_EQ(requests.size(), 7u);
  const int statuses[] = {200, 200, 404, 200, 200, 404, 200};
  for (size_t index = 0; index < requests.size(); ++index) {
    EXPECT_EQ(requests[index].status, statuses[index]) << index;
    EXPECT_GE(requests[index].seconds, 0.0);
    if (index > 0) {
      EXPECT_GE(requests[index].seconds, requests[index - 1].seconds);
    }
  }
  EXPECT_EQ(requests[2].target, "/high/12.aac");
  const std::vector<ServedSegment> served = station.served_segments();
  // Of the four segment requests one failed, which leaves three; playlists and unknown paths are
  // not listed.
  ASSERT_EQ(served.size(), 3u);
  EXPECT_EQ(served[0].variant, "high");
  EXPECT_EQ(served[0].sequence, 12);
  EXPECT_EQ(served[1].variant, "low");
  EXPECT_EQ(served[1].sequence, 14);
  EXPECT_EQ(served[2].sequence, 13);
  // Segment 12 is first because its second request was answered; the failed one before it does not
  // count.
  EXPECT_EQ(station.first_served_stream_time(), station.stream_time_of(12));
  EXPECT_FALSE(HlsStation().first_served_stream_time());
}

TEST(HlsStationLife, RefusesWhatIsNotAStationPath) {
  HlsStation station;
  // Among these: an extension that is not this station's format, a negative number, one beyond 64
  // bits that must not wrap into a valid sequence, an init segment that only fMP4 has, and an
  // unknown variant.
  for (const char* target :
       {"/high/", "/high/x.aac", "/high/3.ts", "/high/-1.aac", "/high/99999999999999999999.aac",
        "/high/init.mp4", "/other/1.aac", "/master.m3u8/", "//live.m3u8"}) {
    EXPECT_EQ(LoopbackFetch(station.port(), target).status, 404) << target;
  }
  EXPECT_EQ(LoopbackFetch(station.port(), "/master.m3u8", 10s, "POST").status, 405);
  // The query is left out when the path is matched.
  EXPECT_EQ(LoopbackFetch(station.port(), "/master.m3u8?cache=1").status, 200);
}

TEST(HlsStationLife, ShutsDownPromptlyWithClientsAttached) {
  auto station =
      std::make_unique<HlsStation>(HlsConfig{.encryption = HlsEncryption::Aes128, .key_over_https = true});
  LoopbackClient kept(station->port());
  // HTTP/1.1 without Connection: close keeps the connection open, so this client is idle but
  // attached when the station goes.
  kept.send_raw("GET /high/live.m3u8 HTTP/1.1\r\nHost: x\r\n\r\n");
  kept.read_for(200ms);
  EXPECT_FALSE(kept.closed_by_server());
  const std::string url = station->key_url();
  const auto tls_port = static_cast<uint16_t>(std::stoi(url.substr(18, url.find('/', 18) - 18)));
  // Connects to the TLS front and sends nothing, so no handshake can complete on it before
  // shutdown.
  LoopbackClient silent(tls_port);
  const auto started = Clock::now();
  // The destructor cannot wait for the clients: both stay connected, and neither will hang up
  // first.
  station.reset();
  EXPECT_LT(Clock::now() - started, 1s);
  EXPECT_TRUE(kept.read_to_close(10s));
}

}  // namespace
}  // namespace sonavire::test
