/*
 * Carries one accepted connection from its request head to its close. read_request() fills the
 * request that metaint_for_client() consults; stream() then pulls audio from a source, weaves
 * metadata blocks into it, reports it to the host and sends it through the plain, chunked or
 * trickled path. Audio totals, stream limits and the last title outlive a single stream() call, so
 * several streams on one connection continue each other. Socket work and waits take the stop
 * signal, so a stopping station is not held up by a client. close_gracefully() or drop() gives up
 * the socket and comes last.
 */
#include "exchange.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "socket_io.h"

namespace sonavire::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr std::chrono::seconds kTrickleInterval{1};
constexpr std::chrono::seconds kCloseLinger{2};
constexpr std::chrono::milliseconds kDrainPoll{5};
// Stream seconds add up in floating point: a limit of 2 s is not passed by 2.0000000001.
constexpr double kLimitSlack = 1e-6;
// Sizes of successive chunks in chunked mode: odd ones, so chunk boundaries fall anywhere
// relative to metadata blocks (a lone length byte included).
constexpr std::array<size_t, 6> kChunkPattern = {1000, 1, 333, 4096, 17, 2500};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

std::string StationContext::url() const { return "http://127.0.0.1:" + std::to_string(port) + "/stream"; }

// The title clock starts here, when the connection is taken over, and not with the first audio
// byte.
Exchange::Exchange(UniqueFd socket, const StationContext& station, const StopSignal& stop,
                   ConnectionHost& host, int number)
    : socket_(std::move(socket)),
      station_(station),
      stop_(stop),
      host_(host),
      number_(number),
      connected_at_(Clock::now()),
      titles_(station.config.titles, station.config.title_period_seconds) {}

// Looks for a complete head before reading, so bytes already held are used first. False covers a
// malformed head, one still unfinished beyond the limit, and a read that brings no data.
bool Exchange::read_request() {
  while (true) {
    if (const auto length = RequestHeadLength(received_)) {
      auto parsed = ParseRequestHead(std::string_view(received_).substr(0, *length));
      if (!parsed) return false;
      request_ = std::move(*parsed);
      // Only the head is removed; whatever the client sent after it stays in received_.
      received_.erase(0, *length);
      return true;
    }
    if (received_.size() > kMaxRequestHead) return false;
    if (ReadSome(socket_.get(), received_, stop_) != ReadOutcome::Data) return false;
  }
}

// Zero means a stream without metadata: the client must ask for it and the station must have an
// interval.
int64_t Exchange::metaint_for_client() const {
  return request_.wants_metadata() && config().metaint > 0 ? config().metaint : 0;
}

// In trickle mode one byte goes out per interval. trickle_started_ outlives the call, so the pause
// also holds between calls: the first 10 bytes take 9 seconds, and the next call waits before its
// first byte.
bool Exchange::send_raw(std::string_view bytes) {
  if (!trickle_) return SendAll(socket_.get(), bytes, stop_);
  for (size_t index = 0; index < bytes.size(); ++index) {
    if (index > 0 || trickle_started_) {
      if (stop_.wait_for(kTrickleInterval)) return false;
    }
    trickle_started_ = true;
    if (!SendAll(socket_.get(), bytes.substr(index, 1), stop_)) return false;
  }
  return true;
}

// The pattern position carries over between calls. From its start, 1500 bytes go as chunks of
// 1000, 1, 333 and 166. Empty input sends nothing, as a chunk of size zero would end the body.
bool Exchange::send_chunked(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t size = std::min(bytes.size(), kChunkPattern[chunk_pattern_position_]);
    chunk_pattern_position_ = (chunk_pattern_position_ + 1) % kChunkPattern.size();
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", size);
    std::string chunk = size_line;
    chunk.append(bytes.substr(0, size));
    chunk += "\r\n";
    if (!send_raw(chunk)) return false;
    bytes.remove_prefix(size);
  }
  return true;
}

bool Exchange::send(std::string_view bytes) { return chunked_ ? send_chunked(bytes) : send_raw(bytes); }

// The result stops after the last header line, without the blank line that ends a head. The
// interval is passed as text, so what is announced need not match what stream() uses, or even be a
// number.
std::string Exchange::ok_head(const std::optional<std::string>& metaint_value, std::string_view status_line,
                              std::string_view content_type) const {
  std::string head;
  if (!status_line.empty()) {
    head = status_line;
  } else {
    head = config().icy_status_line ? "ICY 200 OK" : "HTTP/1.0 200 OK";
  }
  head += "\r\n";
  head += "Content-Type: ";
  head += content_type.empty() ? std::string_view(station_.content_type) : content_type;
  head += "\r\n";
  head += "icy-name: " + config().name + "\r\n";
  head += "icy-genre: " + config().genre + "\r\n";
  head += "icy-br: " + std::to_string(station_.announced_bitrate_kbps) + "\r\n";
  if (metaint_value) head += "icy-metaint: " + *metaint_value + "\r\n";
  head += "icy-pub: 1\r\n";
  for (const auto& [name, value] : config().extra_headers) head += name + ": " + value + "\r\n";
  return head;
}

MetadataBlockPlan Exchange::next_block(int64_t index, double audio_seconds, std::optional<size_t> decided) {
  MetadataBlockPlan plan;
  plan.index = index;
  plan.audio_seconds = audio_seconds;
  if (titles_.empty()) {
    plan.bytes = EmptyBlock();
    return plan;
  }
  // The first block always names the first title; later ones follow the clock, and a
  // block whose title has not changed is the lone length byte 0.
  size_t title_index = index == 0 ? 0 : titles_.index_at(seconds_since_connected());
  // A title chosen by the source overrides the clock, for the first block too. It wraps around:
  // with 3 titles, 4 selects title 1.
  if (decided) title_index = *decided % config().titles.size();
  plan.current_title = titles_.title(title_index);
  plan.bytes = last_title_index_ == title_index ? EmptyBlock() : TitleBlock(plan.current_title);
  last_title_index_ = title_index;
  return plan;
}

void Exchange::stream(StreamPlan plan) {
  // Asked for once and kept, since begin_stream counts the connection and a second stream on it
  // must not be counted again.
  if (!limits_) limits_ = host_.begin_stream(number_);
  std::unique_ptr<AudioSource> source = std::move(plan.source);
  if (!source) source = host_.tone_source(number_);
  const int64_t metaint = plan.metaint;
  source->set_metaint(metaint);
  const double streamed_before = streamed_seconds_;
  const auto started = Clock::now();

  const int64_t audio_before = audio_sent_;  // of the streams before this one
  int64_t audio_sent = 0;                    // audio bytes, metadata not counted
  int64_t until_block = metaint;             // audio bytes left before the next block
  int64_t block_index = 0;
  int64_t close_at_audio_byte = -1;
  double sent_seconds = 0.0;  // stream time of everything sent
  std::vector<uint8_t> audio;
  std::string out;
  while (!stop_.stop_requested()) {
    audio.clear();
    const double end_seconds = source->produce(audio);
    if (audio.empty()) continue;
    // A piece that would take the stream past a limit is not sent.
    const double end_of_all = streamed_before + end_seconds;
    const StreamLimits& limits = *limits_;
    // Limits cover the whole connection: with 1.5 s streamed earlier and a limit of 2 s, a piece
    // ending at 0.6 s is held back. Stalling is tested first, so it wins when one piece passes
    // both limits.
    if (limits.stall_after_seconds >= 0 && end_of_all > limits.stall_after_seconds + kLimitSlack) {
      wait_until_client_leaves();
      return;
    }
    if (limits.drop_after_seconds >= 0 && end_of_all > limits.drop_after_seconds + kLimitSlack) {
      // Only notes the drop; the socket is still open when this returns.
      dropped_ = true;
      return;
    }

    if (config().paced) {
      // Send this piece once the listener, playing since `started`, is within the burst
      // of the audio already sent.
      const double wait_seconds = sent_seconds - config().burst_seconds - SecondsSince(started);
      // With a burst of 2 s, 5 s sent and 1 s elapsed, this waits 2 s.
      if (wait_seconds > 0 && stop_.wait_for(std::chrono::duration<double>(wait_seconds))) {
        return;
      }
    }
    if (plan.close_after_seconds >= 0 && close_at_audio_byte < 0 && end_seconds >= plan.close_after_seconds) {
      if (metaint > 0) {
        // Picks the middle of a metadata interval, so the stream ends between two blocks. With an
        // interval of 1000, 2300 bytes sent give 2500; after 2700, 2500 has passed and it becomes
        // 3500.
        close_at_audio_byte = audio_sent / metaint * metaint + metaint / 2;
        if (close_at_audio_byte <= audio_sent) close_at_audio_byte += metaint;
      } else {
        close_at_audio_byte = audio_sent + static_cast<int64_t>(audio.size());
      }
    }

    out.clear();
    bool end_after_this = false;
    size_t position = 0;
    size_t recorded = 0;  // audio of this piece accounted for in `sent`
    std::vector<std::pair<size_t, std::optional<TitleMark>>> sent;  // audio up to a mark
    while (position < audio.size() && !end_after_this) {
      // Takes audio up to the nearest of three points: the end of the piece, the next metadata
      // block, or the closing byte, which may lie in a later piece.
      auto take = static_cast<int64_t>(audio.size() - position);
      if (metaint > 0) take = std::min(take, until_block);
      if (close_at_audio_byte >= 0) take = std::min(take, close_at_audio_byte - audio_sent);
      out.append(reinterpret_cast<const char*>(audio.data() + position), static_cast<size_t>(take));
      position += static_cast<size_t>(take);
      audio_sent += take;
      until_block -= take;
      if (close_at_audio_byte >= 0 && audio_sent >= close_at_audio_byte) end_after_this = true;
      if (metaint > 0 && until_block == 0 && !end_after_this) {
        MetadataBlockPlan block = next_block(block_index++, end_seconds, source->title_at(audio_sent));
        // The hook runs before the length check and before the bytes are copied out, so its
        // changes to either take effect.
        if (plan.edit_block) plan.edit_block(block);
        if (block.close_after < block.bytes.size()) {
          block.bytes.resize(block.close_after);
          end_after_this = true;
        }
        out += block.bytes;
        // A lone length byte announces no title and gets no mark; neither does a block cut short,
        // whose title the client cannot read in full.
        if (!end_after_this && block.bytes.size() > 1) {
          sent.emplace_back(position, TitleMark{block.current_title, audio_before + audio_sent});
          recorded = position;
        }
        until_block = metaint;
      }
    }
    // Recorded as it goes to the socket, so the record never lags what a client has read.
    size_t begin = 0;
    // Splits the piece at its marks, each span ending where its title block was inserted.
    for (const auto& [end, mark] : sent) {
      host_.record_sent(number_, std::span(audio).subspan(begin, end - begin), mark);
      begin = end;
    }
    if (recorded < position) {
      host_.record_sent(number_, std::span(audio).subspan(recorded, position - recorded), std::nullopt);
    }
    // The totals below move on only after the whole piece has been sent.
    if (!send(out)) return;
    audio_sent_ = audio_before + audio_sent;
    sent_seconds = end_seconds;
    streamed_seconds_ = end_of_all;
    if (end_after_this) return;
  }
}

void Exchange::wait_until_client_leaves() {
  std::string discarded;
  while (ReadSome(socket_.get(), discarded, stop_) == ReadOutcome::Data) discarded.clear();
}

// Ends the sending side first, so the client reads the rest and then the end of the stream. Its
// own bytes are read and discarded until it closes or 2 seconds pass, because closing a TCP socket
// with unread input can send a reset that costs the client data still on its way.
void Exchange::close_gracefully() {
  ::shutdown(socket_.get(), SHUT_WR);
  const auto deadline = Clock::now() + kCloseLinger;
  std::string discarded;
  while (ReadSome(socket_.get(), discarded, stop_, 4096, deadline) == ReadOutcome::Data) {
    discarded.clear();
  }
  socket_.reset();
}

void Exchange::drop(bool with_reset) {
  if (!with_reset) {
    close_gracefully();
    return;
  }
  // SO_LINGER 0 throws away what is still queued: let the client's side take it first.
  const auto deadline = Clock::now() + kCloseLinger;
  int queued = 0;
  // SIOCOUTQ gives the bytes the peer has not yet acknowledged. The wait ends at zero, at the
  // deadline, on an ioctl error or on stop, and the reset follows in each case.
  while (::ioctl(socket_.get(), SIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < deadline) {
    if (stop_.wait_for(kDrainPoll)) break;
  }
  // With lingering on and a time of zero, closing sends a reset instead of a normal end, so the
  // option must be set before the socket is released.
  const linger reset{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  socket_.reset();
}

double Exchange::seconds_since_connected() const { return SecondsSince(connected_at_); }

}  // namespace sonavire::test
