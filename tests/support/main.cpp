// test_station: the loopback test station as a program, for benchmarks and for trying the
// player by hand. Serves until --seconds pass or SIGINT/SIGTERM arrives. Beside the ICY
// stream it can serve live HLS (--hls) and playlists pointing at both (--playlists); it
// prints every URL it serves, the ICY stream's first.

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_server.h"
#include "hls_station.h"
#include "playlist_writer.h"
#include "test_station.h"

namespace {

using sonavire::test::HlsConfig;
using sonavire::test::StationConfig;

// --help prints this text alone on stdout, while Fail prints it on stderr and adds the fault
// names. Nothing ties it to the parsing code, so a new option has to be entered in both places.
constexpr std::string_view kUsage =
    "usage: test_station [options]\n"
    "  --port N          port on 127.0.0.1 (0: any free port; default 0)\n"
    "  --codec C         mp3 | aac | vorbis | opus | flac (default mp3)\n"
    "  --bitrate K       kbit/s (default 128)\n"
    "  --tone HZ         sine frequency (default 440)\n"
    "  --sample-rate R   (default 44100; Opus always 48000)\n"
    "  --channels N      (default 2)\n"
    "  --fast            send as fast as the client reads instead of in real time\n"
    "  --burst S         seconds sent at once on connect (default 2)\n"
    "  --metaint N       audio bytes between metadata blocks (default 8192)\n"
    "  --title-every S   seconds between title changes (default 3)\n"
    "  --titles \"a|b|c\"  titles in turn\n"
    "  --title-tones \"440,880\"  each title a tone of its own, in turn, changing with it;\n"
    "                    titles then follow stream time\n"
    "  --name TEXT       icy-name\n"
    "  --genre TEXT      icy-genre\n"
    "  --http10          answer \"HTTP/1.0 200 OK\" instead of \"ICY 200 OK\"\n"
    "  --header 'N: V'   an extra response header (repeatable)\n"
    "  --fault NAME      misbehave (see below)\n"
    "  --redirect-to URL target for --fault redirect\n"
    "  --drop-after S    close a connection after S seconds of audio\n"
    "  --drop-count N    how many connections drop (default 1; 0: every one)\n"
    "  --drop-with-reset the drop is a TCP reset instead of a FIN\n"
    "  --refuse-after-drop S  after each drop, refuse connections for S seconds\n"
    "  --stall-after S   the first connection goes silent after S seconds of audio\n"
    "  --answer-503 N    answer the 2nd to (N+1)th connections with 503\n"
    "  --shared-timeline one broadcast clock: a rejoin repeats audio it already had\n"
    "  --rising-tone     the pitch rises 20 Hz a second, back to --tone every 60 s\n"
    "  --seconds S       stop after S seconds (default: until SIGINT or SIGTERM)\n"
    "\n"
    "live HLS, on a port of its own (--tone, --rising-tone, --bitrate, --sample-rate,\n"
    "--channels, --titles, --title-every and --name apply to it too):\n"
    "  --hls FORMAT      serve HLS: aac | mp3 (packed audio), ts (AAC in MPEG-TS with timed\n"
    "                    ID3), fmp4 (AAC in fragmented MP4); master at /master.m3u8 with the\n"
    "                    variants video, low (another tone) and high (the one to pick)\n"
    "  --hls-port N      its port (default 0: any free port)\n"
    "  --hls-segment S   segment seconds (default 2)\n"
    "  --hls-window N    segments in a live playlist (default 6)\n"
    "  --hls-first-sequence N  media sequence number of the first segment (default 0)\n"
    "  --hls-vod N       a VOD playlist of N segments (with an end) instead of a live one\n"
    "  --hls-discontinuity-every N  a discontinuity every N segments: timestamps start again\n"
    "  --hls-title-style S  artist-title (TPE1 and TIT2) | txxx | priv (default artist-title)\n"
    "  --hls-aes         encrypt segments with AES-128; the IV is the sequence number\n"
    "  --hls-explicit-iv give every segment its own IV in its EXT-X-KEY\n"
    "  --hls-key-https   serve the key through a TLS front (self-signed; its certificate is\n"
    "                    printed)\n"
    "  --hls-sample-aes  the playlist says METHOD=SAMPLE-AES (a player must refuse it)\n"
    "  --hls-fail SEQ:STATUS[:once]  segment SEQ answers STATUS (404 or 503), always or on\n"
    "                    its first request only (repeatable)\n"
    "  --hls-all-404     every segment answers 404\n"
    "  --hls-key-403     the key answers 403\n"
    "  --hls-freeze-after S  after S seconds the playlists stop changing\n"
    "  --hls-no-video    no video-looking variant\n"
    "  --hls-video-404   the video-looking variant's segments answer 404\n"
    "  --hls-no-low      no low variant\n"
    "\n"
    "playlists, on a port of their own:\n"
    "  --playlists       serve playlists naming the ICY stream: station.pls, station.m3u,\n"
    "                    station-extended.m3u, station.xspf, station.asx, and odd ones:\n"
    "                    crlf-bom.pls, nested.pls (a playlist of a playlist), relative.m3u,\n"
    "                    dead-first.m3u, non-http-first.pls, loop.m3u (names itself),\n"
    "                    text-plain.m3u; with --hls also hls.m3u (naming the master)\n"
    "  --playlists-port N  their port (default 0: any free port)\n";

// What the command line asked for. An empty `seconds` means waiting for a signal, an empty `hls`
// means no HLS station, and `playlists_port` counts only when `playlists` is set.
struct Options {
  StationConfig config;
  std::optional<double> seconds;
  std::optional<HlsConfig> hls;
  bool playlists = false;
  uint16_t playlists_port = 0;
};

// Exits with 2, which sets a wrong command line apart from the 1 that main returns when a server
// fails. Because it never returns, callers may use a parsed value right after their check without
// an else branch.
[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "test_station: " << message << "\n\n" << kUsage << "faults:";
  for (const auto fault : sonavire::test::kAllFaults) {
    std::cerr << ' ' << sonavire::test::FaultName(fault);
  }
  std::cerr << '\n';
  std::exit(2);
}

// The whole text must be a number that fits the type. For a uint16_t port, "80x", "", "-1" and
// "70000" all end in Fail, the last one because it is out of range rather than being wrapped.
template <class Number>
Number ParseNumber(std::string_view option, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    Fail(std::string(option) + " wants a number, not \"" + std::string(text) + "\"");
  }
  return value;
}

// Empty parts are kept: "a||b" gives three titles with an empty one in the middle, and an empty
// text gives one empty title. The result is therefore never an empty list.
std::vector<std::string> SplitTitles(std::string_view text) {
  std::vector<std::string> titles;
  while (true) {
    const size_t bar = text.find('|');
    titles.emplace_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return titles;
    text.remove_prefix(bar + 1);
  }
}

// "SEQ:STATUS" or "SEQ:STATUS:once".
sonavire::test::HlsSegmentFault ParseSegmentFault(std::string_view text) {
  // For "7:404:once" the first colon gives sequence 7 and leaves "404:once"; taking off the five
  // characters of ":once" leaves "404" for the status. Without the suffix, `once` keeps its
  // default.
  sonavire::test::HlsSegmentFault fault;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) Fail("--hls-fail wants SEQ:STATUS[:once]");
  fault.sequence = ParseNumber<int64_t>("--hls-fail", text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (rest.ends_with(":once")) {
    fault.once = true;
    rest.remove_suffix(5);
  }
  fault.status = ParseNumber<int>("--hls-fail", rest);
  if (fault.status != 404 && fault.status != 503) Fail("--hls-fail answers 404 or 503");
  if (fault.sequence < 0) Fail("--hls-fail wants a sequence number of 0 or more");
  return fault;
}

// Each path either returns a style or ends in Fail, so no fallback value is needed after the last
// line.
sonavire::test::Id3TitleStyle ParseTitleStyle(std::string_view name) {
  using sonavire::test::Id3TitleStyle;
  if (name == "artist-title") return Id3TitleStyle::TitleAndArtist;
  if (name == "txxx") return Id3TitleStyle::TxxxStreamTitle;
  if (name == "priv") return Id3TitleStyle::PrivStreamTitle;
  Fail("unknown title style \"" + std::string(name) + "\"");
}

// The HLS options other than --hls; true when `option` was one of them.
bool ParseHlsOption(std::string_view option, const std::function<std::string_view()>& value, HlsConfig& hls) {
  using sonavire::test::HlsEncryption;
  // `value` is a function because calling it consumes the next argument. Only a branch whose
  // option takes a value may call it, and just once; flags leave the next argument alone, and so
  // does a false return, after which the caller can go on trying other options.
  if (option == "--hls-port") {
    hls.port = ParseNumber<uint16_t>(option, value());
  } else if (option == "--hls-segment") {
    hls.segment_seconds = ParseNumber<double>(option, value());
  } else if (option == "--hls-window") {
    hls.window_segments = ParseNumber<int>(option, value());
  } else if (option == "--hls-first-sequence") {
    hls.first_sequence = ParseNumber<int64_t>(option, value());
  } else if (option == "--hls-vod") {
    // One option sets two fields: the number says how many segments the list has, and the flag
    // makes it a VOD list.
    hls.vod = true;
    hls.vod_segments = ParseNumber<int>(option, value());
  } else if (option == "--hls-discontinuity-every") {
    hls.discontinuity_every = ParseNumber<int>(option, value());
  } else if (option == "--hls-title-style") {
    hls.title_style = ParseTitleStyle(value());
  } else if (option == "--hls-aes") {
    // --hls-aes and --hls-sample-aes write the same field, so the later of the two on the command
    // line wins.
    hls.encryption = HlsEncryption::Aes128;
  } else if (option == "--hls-explicit-iv") {
    // Sets only where the IV comes from; it does not turn encryption on by itself.
    hls.iv = sonavire::test::HlsIv::Explicit;
  } else if (option == "--hls-key-https") {
    hls.key_over_https = true;
  } else if (option == "--hls-sample-aes") {
    hls.encryption = HlsEncryption::SampleAes;
  } else if (option == "--hls-fail") {
    // Appends, so that each repetition adds another failing segment instead of replacing the one
    // before.
    hls.segment_faults.push_back(ParseSegmentFault(value()));
  } else if (option == "--hls-all-404") {
    hls.every_segment_missing = true;
  } else if (option == "--hls-key-403") {
    hls.key_forbidden = true;
  } else if (option == "--hls-freeze-after") {
    hls.playlist_freezes_after_seconds = ParseNumber<double>(option, value());
  } else if (option == "--hls-no-video") {
    hls.video_variant = false;
  } else if (option == "--hls-video-404") {
    hls.video_segments_missing = true;
  } else if (option == "--hls-no-low") {
    hls.low_variant = false;
  } else {
    return false;
  }
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  options.config.record_audio_bytes = 0;  // runs for hours: keeps nothing of what it sent
  StationConfig& config = options.config;
  // HLS settings are gathered here, apart from the result, because whether HLS is wanted at all is
  // known only once every argument has been read.
  HlsConfig hls;
  std::optional<sonavire::test::HlsFormat> hls_format;
  for (int index = 1; index < argc; ++index) {
    const std::string_view option = argv[index];
    // Moves the loop's own index onto the value, so the next round starts after it. The text is
    // taken as it stands, even when it begins with dashes. Each call takes another argument, which
    // is why branches that need the text twice keep it in a variable.
    auto value = [&]() -> std::string_view {
      if (index + 1 >= argc) Fail(std::string(option) + " wants a value");
      return argv[++index];
    };
    if (option == "--port") {
      config.port = ParseNumber<uint16_t>(option, value());
    } else if (option == "--codec") {
      const std::string_view name = value();
      const auto codec = sonavire::test::CodecFromName(name);
      if (!codec) Fail("unknown codec \"" + std::string(name) + "\"");
      config.codec = *codec;
    } else if (option == "--bitrate") {
      config.bitrate_kbps = ParseNumber<int>(option, value());
    } else if (option == "--tone") {
      config.tone_hz = ParseNumber<double>(option, value());
    } else if (option == "--sample-rate") {
      config.sample_rate = ParseNumber<int>(option, value());
    } else if (option == "--channels") {
      config.channels = ParseNumber<int>(option, value());
    } else if (option == "--fast") {
      config.paced = false;
    } else if (option == "--burst") {
      config.burst_seconds = ParseNumber<double>(option, value());
    } else if (option == "--metaint") {
      config.metaint = ParseNumber<int>(option, value());
    } else if (option == "--title-every") {
      config.title_period_seconds = ParseNumber<double>(option, value());
    } else if (option == "--titles") {
      config.titles = SplitTitles(value());
    } else if (option == "--title-tones") {
      // Clears first, so that a repeated --title-tones replaces the earlier list.
      config.title_tones.clear();
      std::string_view tones = value();
      while (true) {
        const size_t comma = tones.find(',');
        // "440,880" gives 440 and then 880. An empty item, as after the comma in "440,", is not a
        // number and ends in Fail.
        config.title_tones.push_back(ParseNumber<double>(option, tones.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        tones.remove_prefix(comma + 1);
      }
    } else if (option == "--name") {
      config.name = value();
    } else if (option == "--genre") {
      config.genre = value();
    } else if (option == "--http10") {
      config.icy_status_line = false;
    } else if (option == "--header") {
      const std::string_view header = value();
      const size_t colon = header.find(':');
      if (colon == std::string_view::npos) Fail("--header wants \"Name: value\"");
      // Drops the spaces after the colon, so "X-Test: yes" and "X-Test:yes" give the same header.
      // Later colons stay in the value.
      std::string_view header_value = header.substr(colon + 1);
      while (!header_value.empty() && header_value.front() == ' ') header_value.remove_prefix(1);
      config.extra_headers.emplace_back(header.substr(0, colon), header_value);
    } else if (option == "--fault") {
      const std::string_view name = value();
      const auto fault = sonavire::test::FaultFromName(name);
      if (!fault) Fail("unknown fault \"" + std::string(name) + "\"");
      config.fault = *fault;
    } else if (option == "--redirect-to") {
      config.redirect_target = value();
    } else if (option == "--drop-after") {
      config.drop_after_seconds = ParseNumber<double>(option, value());
    } else if (option == "--drop-count") {
      config.drop_count = ParseNumber<int>(option, value());
      // The number is parsed as a signed int, so a negative count gets this far and has to be
      // turned away here. 0 passes, as it stands for every connection.
      if (config.drop_count < 0) Fail("--drop-count wants 0 or more");
    } else if (option == "--drop-with-reset") {
      config.drop_with_reset = true;
    } else if (option == "--refuse-after-drop") {
      config.refuse_after_drop_seconds = ParseNumber<double>(option, value());
    } else if (option == "--stall-after") {
      config.stall_after_seconds = ParseNumber<double>(option, value());
    } else if (option == "--answer-503") {
      config.reconnects_answered_503 = ParseNumber<int>(option, value());
      if (config.reconnects_answered_503 < 0) Fail("--answer-503 wants 0 or more");
    } else if (option == "--shared-timeline") {
      config.shared_timeline = true;
    } else if (option == "--rising-tone") {
      config.rising_tone = true;
    } else if (option == "--seconds") {
      options.seconds = ParseNumber<double>(option, value());
    } else if (option == "--hls") {
      const std::string_view name = value();
      hls_format = sonavire::test::HlsFormatFromName(name);
      if (!hls_format) Fail("unknown HLS format \"" + std::string(name) + "\"");
    } else if (ParseHlsOption(option, value, hls)) {
      // Any --hls-* option switches HLS on by itself, with AAC as the format. A format already
      // given is kept, and an --hls that comes later still replaces this default.
      if (!hls_format) hls_format = sonavire::test::HlsFormat::AacAdts;
    } else if (option == "--playlists") {
      options.playlists = true;
    } else if (option == "--playlists-port") {
      options.playlists_port = ParseNumber<uint16_t>(option, value());
    } else if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      Fail("unknown option \"" + std::string(option) + "\"");
    }
  }
  // The settings shared with the ICY station are copied after the loop, so the order of options
  // does not matter: "--hls ts --tone 880" and "--tone 880 --hls ts" give the same HLS station.
  if (hls_format) {
    hls.format = *hls_format;
    hls.tone_hz = config.tone_hz;
    hls.rising_tone = config.rising_tone;
    hls.bitrate_kbps = config.bitrate_kbps;
    hls.sample_rate = config.sample_rate;
    hls.channels = config.channels;
    hls.titles = config.titles;
    hls.title_period_seconds = config.title_period_seconds;
    hls.name = config.name;
    options.hls = std::move(hls);
  }
  return options;
}

// The playlists --playlists serves, pointing at the ICY stream (and the HLS master).
void ServePlaylists(sonavire::test::DocumentServer& server, const std::string& stream_url,
                    const std::string& name, const sonavire::test::HlsStation* hls) {
  using sonavire::test::Document;
  using sonavire::test::PlaylistDocument;
  using sonavire::test::PlaylistKind;
  // The single entry that most of the documents below share, so they differ in format and not in
  // where they lead.
  const std::vector<sonavire::test::PlaylistEntry> station = {{stream_url, name}};
  server.Serve("/station.pls", PlaylistDocument(PlaylistKind::Pls, station));
  server.Serve("/station.m3u", PlaylistDocument(PlaylistKind::M3u, station));
  server.Serve("/station-extended.m3u", PlaylistDocument(PlaylistKind::ExtendedM3u, station));
  server.Serve("/station.xspf", PlaylistDocument(PlaylistKind::Xspf, station));
  server.Serve("/station.asx", PlaylistDocument(PlaylistKind::Asx, station));
  // The same PLS content with CRLF line ends and a byte order mark in front.
  server.Serve("/crlf-bom.pls",
               PlaylistDocument(PlaylistKind::Pls, station, {.line_end = "\r\n", .byte_order_mark = true}));
  // The entry is a URL on this same document server, so a player has to fetch and parse a second
  // playlist before it reaches the stream.
  server.Serve("/nested.pls", PlaylistDocument(PlaylistKind::Pls, {{server.url("/station.m3u"), "Nested"}}));
  // The entry has no host or leading slash. Resolved against /relative.m3u it becomes
  // /station.xspf, which is registered above.
  server.Serve("/relative.m3u", PlaylistDocument(PlaylistKind::ExtendedM3u, {{"station.xspf", "Relative"}}));
  // No document is registered here under /nothing-here, so the first entry leads nowhere and only
  // the second reaches the stream.
  server.Serve("/dead-first.m3u",
               PlaylistDocument(PlaylistKind::ExtendedM3u,
                                {{server.url("/nothing-here"), "Dead"}, {stream_url, name}}));
  // The first entry has a scheme other than HTTP; the usable stream comes second.
  server.Serve(
      "/non-http-first.pls",
      PlaylistDocument(PlaylistKind::Pls, {{"rtsp://127.0.0.1/stream", "Not HTTP"}, {stream_url, name}}));
  // The only entry is the document's own URL, so following it never arrives at a stream.
  server.Serve("/loop.m3u", PlaylistDocument(PlaylistKind::M3u, {{server.url("/loop.m3u"), ""}}));
  // Builds the Document by hand to set the content type to text/plain, so the header does not tell
  // that the body is an M3U playlist.
  server.Serve("/text-plain.m3u",
               Document{.content_type = "text/plain",
                        .body = sonavire::test::WritePlaylist(PlaylistKind::M3u, station)});
  // `hls` is null when no HLS station runs; then /hls.m3u is not registered, and PrintPlaylists
  // must be told so through `with_hls`.
  if (hls != nullptr) {
    server.Serve("/hls.m3u", PlaylistDocument(PlaylistKind::M3u, {{hls->master_url(), ""}}));
  }
}

void PrintHls(const sonavire::test::HlsStation& hls) {
  std::cout << "hls master " << hls.master_url() << '\n';
  for (const auto& variant : hls.variants()) {
    std::cout << "hls variant " << variant.name << ' ' << variant.media_url << '\n';
  }
  // The key URL is printed for either kind of encryption, and left out when segments go in the
  // clear.
  if (hls.config().encryption != sonavire::test::HlsEncryption::None) {
    std::cout << "hls key " << hls.key_url() << '\n';
  }
  // The PEM text starts on a line of its own, so it can be copied from the output unchanged. It is
  // empty when there is no certificate to show.
  if (!hls.certificate_pem().empty()) std::cout << "hls certificate\n" << hls.certificate_pem();
}

void PrintPlaylists(const sonavire::test::DocumentServer& server, bool with_hls) {
  // Repeats the paths that ServePlaylists registers. The two lists are kept in step by hand: a
  // document added there stays unannounced until its path is added here.
  for (const char* path : {"/station.pls", "/station.m3u", "/station-extended.m3u", "/station.xspf",
                           "/station.asx", "/crlf-bom.pls", "/nested.pls", "/relative.m3u", "/dead-first.m3u",
                           "/non-http-first.pls", "/loop.m3u", "/text-plain.m3u"}) {
    std::cout << "playlist " << server.url(path) << '\n';
  }
  if (with_hls) std::cout << "playlist " << server.url("/hls.m3u") << '\n';
}

// Blocks until SIGINT or SIGTERM, or until `seconds` pass. The signals must be blocked in
// every thread (they are: main blocks them before the station starts its threads).
void WaitForEnd(const sigset_t& signals, std::optional<double> seconds) {
  // Uses the monotonic clock, so setting the system time neither shortens nor lengthens the run.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  if (seconds) {
    // Splits the seconds into whole and fractional parts: 2.75 adds 2 s and 750,000,000 ns.
    deadline.tv_sec += static_cast<time_t>(*seconds);
    deadline.tv_nsec +=
        static_cast<long>((*seconds - static_cast<double>(static_cast<time_t>(*seconds))) * 1e9);
    // Carries into the seconds. If the clock stood at 400,000,000 ns, adding 750,000,000 gives
    // 1,150,000,000, which becomes one more second and 150,000,000 ns.
    if (deadline.tv_nsec >= 1'000'000'000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1'000'000'000;
    }
  }
  while (true) {
    // Waits at most one second at a time and then looks at the clock again. Without a time limit
    // the loop just repeats this until a signal comes.
    timespec wait{1, 0};
    if (seconds) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const double left = static_cast<double>(deadline.tv_sec - now.tv_sec) +
                          static_cast<double>(deadline.tv_nsec - now.tv_nsec) / 1e9;
      if (left <= 0) return;
      // Shortens the last wait so that the run does not go on for up to a second past its end:
      // 0.25 s left becomes 250,000,000 ns.
      if (left < 1.0) wait = {0, static_cast<long>(left * 1e9)};
    }
    // A positive result is the number of the signal taken. On a timeout or an interruption the
    // result is -1, and the loop goes round again.
    if (sigtimedwait(&signals, nullptr, &wait) > 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit this mask, so it has to be set before any server is built. A thread that
  // left SIGINT or SIGTERM unblocked could receive it, and its default action would end the
  // process before WaitForEnd saw it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    sonavire::test::TestStation station(options.config);
    std::cout << "listening on " << station.url() << '\n';
    // Declared outside the if, so that the station lives until the wait is over. Locals are
    // destroyed in reverse order: the playlists first, then the HLS station, then the ICY station
    // they point to.
    std::unique_ptr<sonavire::test::HlsStation> hls;
    if (options.hls) {
      hls = std::make_unique<sonavire::test::HlsStation>(*options.hls);
      PrintHls(*hls);
    }
    std::unique_ptr<sonavire::test::DocumentServer> playlists;
    if (options.playlists) {
      playlists = std::make_unique<sonavire::test::DocumentServer>(options.playlists_port);
      ServePlaylists(*playlists, station.url(), options.config.name, hls.get());
      PrintPlaylists(*playlists, hls != nullptr);
    }
    // Output to a pipe or file is buffered, so without this flush a script waiting for the URLs
    // would see none of them until the program ends.
    std::cout << std::flush;
    WaitForEnd(signals, options.seconds);
    // Goes to stderr, which leaves stdout with nothing but what the servers announced.
    std::cerr << "test_station: served " << station.connections() << " connection(s)\n";
  } catch (const std::exception& error) {
    // An exception thrown while a server is being built or run ends up here, for example when a
    // port cannot be had. Servers built before it have already been destroyed by then.
    std::cerr << "test_station: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
