// Each behaviour of the station is one Serve... function here, listed in kFaultTable with
// its name. A new fault is a Fault value, a function and a row.

#include "fault_handlers.h"

#include <array>
#include <stdexcept>
#include <string>

#include "random_source.h"

namespace sonavire::test {

namespace {

// Faults that cut a stream short do so after this much audio, so a player has started.
constexpr double kFaultAfterSeconds = 2.0;
// A total for many ordinary header lines, whereas the next constant is the length of a single
// line.
constexpr size_t kHugeHeaderBytes = 300 * 1024;
constexpr size_t kHugeHeaderLineBytes = 10'000'000;
constexpr int64_t kMaxInt32 = 2147483647;

// Zero or less gives nullopt, which makes ok_head leave the icy-metaint header out.
std::optional<std::string> MetaintValue(int64_t metaint) {
  if (metaint <= 0) return std::nullopt;
  return std::to_string(metaint);
}

// The status line comes without its line end. The length is counted from the body, so these
// answers are consistent HTTP even when they report an error.
std::string CompleteResponse(std::string_view status_line, std::string_view content_type,
                             std::string_view body) {
  std::string response(status_line);
  response += "\r\nContent-Type: ";
  response += content_type;
  response += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  response += body;
  return response;
}

// The location is copied in unchanged, control characters included; ServeLocationWithCr depends on
// that.
std::string RedirectResponse(std::string_view location) {
  std::string response = "HTTP/1.0 302 Found\r\nLocation: ";
  response += location;
  response += "\r\nContent-Length: 0\r\n\r\n";
  return response;
}

// Neither argument is escaped, so markup in the text reaches the client as markup, as
// ServeHtmlPage wants.
std::string HtmlPage(std::string_view title, std::string_view text) {
  std::string page = "<!DOCTYPE html>\n<html><head><title>";
  page += title;
  page += "</title></head>\n<body><h1>";
  page += title;
  page += "</h1><p>";
  page += text;
  page += "</p></body></html>\n";
  return page;
}

// The usual head and blank line, then the stream with metadata if the client asked.
void StreamWithHead(Exchange& exchange, std::string head_without_blank_line, StreamPlan plan) {
  // The head ends with a complete header line, so this line end forms the blank one. If the send
  // fails there is nobody left to stream to.
  if (!exchange.send(head_without_blank_line + "\r\n")) return;
  exchange.stream(std::move(plan));
}

// The same metaint goes into the header and the plan, so what is announced matches what is sent; 0
// drops both. Several faults fall back on this when they don't apply to a request.
void ServeStream(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  StreamWithHead(exchange, exchange.ok_head(MetaintValue(metaint)), {.metaint = metaint});
}

void ServeNotFound(Exchange& exchange) {
  exchange.send(CompleteResponse("HTTP/1.0 404 Not Found", "text/html",
                                 HtmlPage("404 Not Found", "No such mount point.")));
}

void ServeServerError(Exchange& exchange) {
  exchange.send(CompleteResponse("HTTP/1.0 500 Internal Server Error", "text/html",
                                 HtmlPage("500 Internal Server Error", "The source went away.")));
}

// Without a configured target the station redirects to itself with a "redirected" query, and that
// mark makes the second request get the stream instead of another redirect. With a target set,
// every request is redirected there.
void ServeRedirect(Exchange& exchange) {
  const std::string& target = exchange.config().redirect_target;
  if (target.empty() && exchange.request().query().find("redirected") != std::string_view::npos) {
    ServeStream(exchange);
    return;
  }
  exchange.send(RedirectResponse(target.empty() ? exchange.station().url() + "?redirected=1" : target));
}

// Points back at the plain stream URL without any mark, so following it brings the same answer
// again.
void ServeRedirectLoop(Exchange& exchange) { exchange.send(RedirectResponse(exchange.station().url())); }

void ServeRedirectToFile(Exchange& exchange) { exchange.send(RedirectResponse("file:///etc/passwd")); }

// Trickling is switched on before the head, so the status line and headers crawl too;
// ServeOneBytePerSecondBody slows only the stream.
void ServeOneBytePerSecond(Exchange& exchange) {
  exchange.trickle_one_byte_per_second();
  ServeStream(exchange);
}

void ServeCloseMidAudio(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  StreamWithHead(exchange, exchange.ok_head(MetaintValue(metaint)),
                 {.metaint = metaint, .close_after_seconds = kFaultAfterSeconds});
}

// Sends the first block that comes after kFaultAfterSeconds with a title, cut after
// `keep` bytes (nullopt: halfway through its payload), then closes.
void StreamCutInBlock(Exchange& exchange, std::optional<size_t> keep) {
  // A client that didn't ask for metadata gets no blocks that could be cut, so its audio is cut
  // instead.
  const int64_t metaint = exchange.metaint_for_client();
  if (metaint == 0) {
    ServeCloseMidAudio(exchange);
    return;
  }
  auto cut = [keep](MetadataBlockPlan& block) {
    // Earlier blocks go out as scheduled.
    if (block.audio_seconds < kFaultAfterSeconds) return;
    // The scheduled block may have no payload, so one with a title is built to leave something to
    // cut.
    block.bytes = TitleBlock(block.current_title.empty() ? "Cut short" : block.current_title);
    // The first byte is the length byte, the rest payload. For a 33-byte block, nullopt gives 1 +
    // 32 / 2 = 17, the length byte and 16 of its 32 payload bytes.
    block.close_after = keep ? *keep : 1 + (block.bytes.size() - 1) / 2;
  };
  StreamWithHead(exchange, exchange.ok_head(MetaintValue(metaint)), {.metaint = metaint, .edit_block = cut});
}

void ServeCloseMidMetadata(Exchange& exchange) { StreamCutInBlock(exchange, std::nullopt); }

// The length byte arrives and announces a payload that doesn't follow.
void ServeCloseAfterLengthByte(Exchange& exchange) { StreamCutInBlock(exchange, 1); }

// Announces `header_value` as icy-metaint, interleaving every `interleave` bytes (0: never).
void StreamWithMetaintHeader(Exchange& exchange, const std::string& header_value, int64_t interleave) {
  // Looks at the request alone, not at the configured metaint, so the odd header is sent even
  // where the station has metadata turned off.
  if (!exchange.request().wants_metadata()) {
    ServeStream(exchange);
    return;
  }
  StreamWithHead(exchange, exchange.ok_head(header_value), {.metaint = interleave});
}

void ServeMetaintZero(Exchange& exchange) { StreamWithMetaintHeader(exchange, "0", 0); }

void ServeMetaintAbc(Exchange& exchange) { StreamWithMetaintHeader(exchange, "abc", 0); }

// Here the header is truthful, but at 128 kbit/s (16000 bytes a second) the first block would be
// due only after about 37 hours.
void ServeMetaintMax(Exchange& exchange) {
  StreamWithMetaintHeader(exchange, std::to_string(kMaxInt32), kMaxInt32);
}

void ServeMetaintNegative(Exchange& exchange) { StreamWithMetaintHeader(exchange, "-1", 0); }

// Too large for any 64-bit integer; the stream itself is plain audio.
void ServeMetaintHuge(Exchange& exchange) {
  StreamWithMetaintHeader(exchange, "1180591620717411303424", 0);  // 2^70
}

// Arithmetic that wraps at 64 bits turns this into 8192, a believable interval. No blocks are
// sent, so a client fooled by it would take an audio byte for a length byte.
void ServeMetaintWrapping(Exchange& exchange) {
  StreamWithMetaintHeader(exchange, "18446744073709559808", 0);  // 2^64 + 8192
}

void ServeMetaintDuplicated(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  if (metaint == 0) {
    ServeStream(exchange);
    return;
  }
  // The first header is the true one and the second doubles it: with 8192, the client also reads
  // 16384. Blocks follow the first, so a client using the second would run past a block as if it
  // were audio.
  StreamWithHead(
      exchange,
      exchange.ok_head(MetaintValue(metaint)) + "icy-metaint: " + std::to_string(metaint * 2) + "\r\n",
      {.metaint = metaint});
}

void ServeLengthByte255NoNul(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  // Only the first block is replaced, so the following ones show whether the client is still
  // aligned. Without metadata the edit isn't called and the stream is ordinary.
  auto fill_first = [](MetadataBlockPlan& block) {
    if (block.index == 0) block.bytes = FullBlockWithoutNul(block.current_title);
  };
  StreamWithHead(exchange, exchange.ok_head(MetaintValue(metaint)),
                 {.metaint = metaint, .edit_block = fill_first});
}

// The status is 200 and the length is right, so just the content type and the body show that this
// isn't a stream.
void ServeHtmlPage(Exchange& exchange) {
  exchange.send(CompleteResponse("HTTP/1.0 200 OK", "text/html; charset=utf-8",
                                 HtmlPage("Station status",
                                          "This is a web page, not a stream. <b>Bold</b> &amp; "
                                          "<img src=\"http://127.0.0.1:1/x.png\"> stay text.")));
}

void ServeHugeHeaders(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  std::string head = exchange.ok_head(MetaintValue(metaint));
  const std::string filler(1000, 'x');
  // The first line takes 1014 bytes, so a few hundred are needed, and the head passes the limit by
  // less than one line. Numbering gives each header a different name.
  for (int line = 0; head.size() < kHugeHeaderBytes; ++line) {
    head += "X-Filler-" + std::to_string(line) + ": " + filler + "\r\n";
  }
  StreamWithHead(exchange, std::move(head), {.metaint = metaint});
}

// Claims audio/mpeg whatever the station is configured to send, and leaves metadata out even if
// the client asked, so the whole body is noise.
void ServeRandomBytes(Exchange& exchange) {
  StreamWithHead(exchange, exchange.ok_head(std::nullopt, {}, "audio/mpeg"),
                 {.source = std::make_unique<RandomSource>(exchange.station().announced_bitrate_kbps)});
}

void ServeNeverAnswers(Exchange& exchange) { exchange.wait_until_client_leaves(); }

// Cuts the head at half its length, so the blank line that would end it isn't sent.
void ServeCloseMidHeaders(Exchange& exchange) {
  const std::string head = exchange.ok_head(MetaintValue(exchange.metaint_for_client()));
  exchange.send(std::string_view(head).substr(0, head.size() / 2));
}

// A complete answer, not a stream: its one entry leads to the station's own URL. A Length1 of -1
// is the format's way of saying the duration is unknown.
void ServePlaylist(Exchange& exchange) {
  const std::string playlist = "[playlist]\r\nNumberOfEntries=1\r\nFile1=" + exchange.station().url() +
                               "\r\nTitle1=" + exchange.config().name + "\r\nLength1=-1\r\nVersion=2\r\n";
  exchange.send(CompleteResponse("HTTP/1.0 200 OK", "audio/x-scpls", playlist));
}

void ServeChunkedTransfer(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  const std::string head =
      exchange.ok_head(MetaintValue(metaint), "HTTP/1.1 200 OK") + "Transfer-Encoding: chunked\r\n\r\n";
  if (!exchange.send(head)) return;
  // Switched on after the head, which must not itself be wrapped in chunks. Metadata is
  // interleaved by counting audio bytes, independent of where chunks end.
  exchange.use_chunked_encoding();
  exchange.stream({.metaint = metaint});
}

void ServeRedirectToGopher(Exchange& exchange) {
  exchange.send(
      RedirectResponse("gopher://127.0.0.1:" + std::to_string(exchange.station().port) + "/1stream"));
}

// The stream for the request that followed one of the Location faults, else `location`.
void RedirectOnce(Exchange& exchange, std::string_view location) {
  // Tests the beginning rather than equality, because a client may keep the rest of the location:
  // the encoded variant comes back as "next=1%0D%0AX-Injected:%201" and still gets the stream.
  if (exchange.request().query().starts_with("next=1")) {
    ServeStream(exchange);
    return;
  }
  exchange.send(RedirectResponse(location));
}

// A bare CR without LF stands inside the header value. A parser that ends lines at CR would see an
// additional header here.
void ServeLocationWithCr(Exchange& exchange) {
  RedirectOnce(exchange, exchange.station().url() + "?next=1\rX-Injected: 1");
}

// The line break is percent-encoded, so this response is well formed. Trouble arises only if the
// client decodes the location before writing it into its next request.
void ServeLocationWithEncodedCrLf(Exchange& exchange) {
  RedirectOnce(exchange, exchange.station().url() + "?next=1%0D%0AX-Injected:%201");
}

void ServeOneBytePerSecondBody(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  if (!exchange.send(exchange.ok_head(MetaintValue(metaint)) + "\r\n")) return;
  // Comes after the head, which therefore arrives at normal speed; moved up, it would delay the
  // headers too.
  exchange.trickle_one_byte_per_second();
  exchange.stream({.metaint = metaint});
}

void ServeRawMetadata(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  auto raw = [](MetadataBlockPlan& block) {
    // A block of one byte is just a length byte and stays as it is; otherwise the bare title is
    // handed over as the entire payload.
    if (block.bytes.size() > 1) block.bytes = MetadataBlock(block.current_title);
  };
  StreamWithHead(exchange, exchange.ok_head(MetaintValue(metaint)), {.metaint = metaint, .edit_block = raw});
}

void ServeHugeHeaderLine(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  std::string head = exchange.ok_head(MetaintValue(metaint));
  const std::string_view name = "X-Huge: ";
  head += name;
  // Subtracting the name makes the line exactly 10,000,000 bytes before its line end: 8 for the
  // name and 9,999,992 of filler.
  head.append(kHugeHeaderLineBytes - name.size(), 'a');
  head += "\r\n";
  StreamWithHead(exchange, std::move(head), {.metaint = metaint});
}

// The chunked head; false when the client left.
bool SendChunkedHead(Exchange& exchange, int64_t metaint) {
  return exchange.send(exchange.ok_head(MetaintValue(metaint), "HTTP/1.1 200 OK") +
                       "Transfer-Encoding: chunked\r\n\r\n");
}

// The head promises chunks, but the first size line is negative and the audio after it goes out
// unchunked, since chunked output isn't switched on. A signed hex parser would read -16.
void ServeChunkedNegativeSize(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  if (!SendChunkedHead(exchange, metaint) || !exchange.send("-10\r\n")) return;
  exchange.stream({.metaint = metaint});
}

void ServeChunkedNonHexSize(Exchange& exchange) {
  const int64_t metaint = exchange.metaint_for_client();
  if (!SendChunkedHead(exchange, metaint)) return;
  exchange.use_chunked_encoding();
  // Two seconds of correct chunks come first, so the client is already playing when the bad size
  // arrives.
  exchange.stream({.metaint = metaint, .close_after_seconds = kFaultAfterSeconds});
  // Without this the "zz" line would be wrapped in a valid chunk and reach the client as data
  // instead of as a size.
  exchange.use_plain_encoding();
  if (!exchange.send("zz\r\n")) return;
  exchange.stream({.metaint = metaint});
}

struct FaultEntry {
  Fault fault;
  std::string_view name;
  void (*serve)(Exchange&);
};

// The array is as long as kAllFaults, so a surplus row doesn't compile, and a missing one leaves
// an empty entry for the check below to find.
constexpr std::array<FaultEntry, kAllFaults.size()> kFaultTable = {{
    {Fault::None, "none", ServeStream},
    {Fault::NotFound, "not-found", ServeNotFound},
    {Fault::ServerError, "server-error", ServeServerError},
    {Fault::Redirect, "redirect", ServeRedirect},
    {Fault::RedirectLoop, "redirect-loop", ServeRedirectLoop},
    {Fault::RedirectToFile, "redirect-to-file", ServeRedirectToFile},
    {Fault::OneBytePerSecond, "one-byte-per-second", ServeOneBytePerSecond},
    {Fault::CloseMidAudio, "close-mid-audio", ServeCloseMidAudio},
    {Fault::CloseMidMetadata, "close-mid-metadata", ServeCloseMidMetadata},
    {Fault::MetaintZero, "metaint-zero", ServeMetaintZero},
    {Fault::MetaintAbc, "metaint-abc", ServeMetaintAbc},
    {Fault::MetaintMax, "metaint-max", ServeMetaintMax},
    {Fault::LengthByte255NoNul, "length-byte-255-no-nul", ServeLengthByte255NoNul},
    {Fault::HtmlPage, "html-page", ServeHtmlPage},
    {Fault::HugeHeaders, "huge-headers", ServeHugeHeaders},
    {Fault::RandomBytes, "random-bytes", ServeRandomBytes},
    {Fault::NeverAnswers, "never-answers", ServeNeverAnswers},
    {Fault::CloseMidHeaders, "close-mid-headers", ServeCloseMidHeaders},
    {Fault::CloseAfterLengthByte, "close-after-length-byte", ServeCloseAfterLengthByte},
    {Fault::MetaintNegative, "metaint-negative", ServeMetaintNegative},
    {Fault::MetaintHuge, "metaint-huge", ServeMetaintHuge},
    {Fault::MetaintDuplicated, "metaint-duplicated", ServeMetaintDuplicated},
    {Fault::Playlist, "playlist", ServePlaylist},
    {Fault::ChunkedTransfer, "chunked-transfer", ServeChunkedTransfer},
    {Fault::RedirectToGopher, "redirect-to-gopher", ServeRedirectToGopher},
    {Fault::LocationWithCr, "location-with-cr", ServeLocationWithCr},
    {Fault::LocationWithEncodedCrLf, "location-with-encoded-crlf", ServeLocationWithEncodedCrLf},
    {Fault::OneBytePerSecondBody, "one-byte-per-second-body", ServeOneBytePerSecondBody},
    {Fault::RawMetadata, "raw-metadata", ServeRawMetadata},
    {Fault::HugeHeaderLine, "huge-header-line", ServeHugeHeaderLine},
    {Fault::ChunkedNegativeSize, "chunked-negative-size", ServeChunkedNegativeSize},
    {Fault::ChunkedNonHexSize, "chunked-non-hex-size", ServeChunkedNonHexSize},
    {Fault::MetaintWrapping, "metaint-wrapping", ServeMetaintWrapping},
}};

// The test for an empty name catches a row left out at the end, whose zeroed fault value might
// otherwise equal a real one.
constexpr bool TableFollowsDeclarationOrder() {
  for (size_t index = 0; index < kAllFaults.size(); ++index) {
    if (kFaultTable[index].fault != kAllFaults[index] || kFaultTable[index].name.empty()) {
      return false;
    }
  }
  return true;
}
static_assert(TableFollowsDeclarationOrder(), "every Fault needs its row, in declaration order");

// Searches by value, so a Fault cast from an arbitrary number ends in the exception rather than in
// a read outside the table.
const FaultEntry& EntryFor(Fault fault) {
  for (const FaultEntry& entry : kFaultTable) {
    if (entry.fault == fault) return entry;
  }
  throw std::logic_error("fault without a handler");
}

}  // namespace

void Serve(Fault fault, Exchange& exchange) { EntryFor(fault).serve(exchange); }

// Has no row in the table, so it can't be chosen by name; the caller picks it directly.
void ServeUnavailable(Exchange& exchange) {
  exchange.send(CompleteResponse("HTTP/1.0 503 Service Unavailable", "text/plain",
                                 "The station is busy; try again shortly.\n"));
}

std::string_view FaultName(Fault fault) { return EntryFor(fault).name; }

// The name must match exactly, case included; an unknown one gives nullopt, unlike EntryFor, which
// throws.
std::optional<Fault> FaultFromName(std::string_view name) {
  for (const FaultEntry& entry : kFaultTable) {
    if (entry.name == name) return entry.fault;
  }
  return std::nullopt;
}

}  // namespace sonavire::test
