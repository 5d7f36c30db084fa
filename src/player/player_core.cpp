/*
 * Runs one station at a time: the owner's calls change the state under mutex_ and leave the work
 * behind, and a worker thread does what blocks. Open and Close raise generation_, cancel what runs
 * and put the old stream on retiring_; Run closes it, connects what is in pending_, then watches
 * the stream for metadata, its end and its loss. Connecting and rejoining happen with mutex_
 * released, so both compare the generation again afterwards and drop a result that was replaced.
 * Events go through post_ to the owner's thread, where those of a replaced open are dropped.
 */
#include "player/player_core.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "base/ascii.h"
#include "error/failure_detail.h"
#include "net/field_parser.h"
#include "player/station_announcement.h"
#include "playlist/parse.h"
#include "playlist/playlist_walk.h"

namespace sonavire::engine::core {
namespace {

// How often the worker looks whether a playing stream has ended.
constexpr auto kEndPoll = std::chrono::milliseconds(100);
// The least it waits for a metadata change due: the device's clock is read in whole
// frames, so a change just due may need another look.
constexpr auto kLeastMetadataWait = std::chrono::milliseconds(1);

AudioStatus AudioStatusOf(PlaybackChannel::Status status) {
  switch (status) {
    case PlaybackChannel::Status::Idle:
      return AudioStatus::NotStarted;
    case PlaybackChannel::Status::Buffering:
      return AudioStatus::Buffering;
    case PlaybackChannel::Status::Playing:
      return AudioStatus::Playing;
    case PlaybackChannel::Status::Stalled:
      return AudioStatus::Stalled;
    // Leaves the switch for the return below it, so the function returns a value on every path
    // without a default case.
    case PlaybackChannel::Status::Ended:
      break;
  }
  return AudioStatus::Ended;
}

// The value of the first StreamTitle entry, or "".
std::string TitleOf(const std::vector<HeaderField>& fields) {
  for (const HeaderField& field : fields)
    if (AsciiSameText(field.name, "StreamTitle")) return field.value;
  return {};
}

}  // namespace

// The worker starts inside this initializer list and may be in Run before the constructor returns,
// so every member Run uses must be initialised before worker_. Posted tasks hold alive_ weakly,
// which turns them into no-ops once the player is gone.
Player::Player(Engine& engine, TaskPoster post, EventHandler on_event, StreamLimits limits,
               ReconnectLimits reconnect)
    : engine_(engine),
      post_(std::move(post)),
      on_event_(std::move(on_event)),
      limits_(limits),
      alive_(std::make_shared<Player*>(this)),
      schedule_(reconnect),
      worker_("player", CpuShare::Counted, [this](std::stop_token) { Run(); }) {}

Player::~Player() {
  worker_.RequestStop();  // the sound stops now (see Run)
  worker_.Join();
}

// Only the newest command is kept: a second Open before the worker wakes overwrites pending_, and
// the first URL is never tried. The id names the open to the owner, while generation_ also counts
// Close, so Open, Close, Open raises the generation by three and the id by two.
OpenId Player::Open(std::string url, OpenOptions options) {
  OpenId id = 0;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    id = ++last_open_;
    open_ = id;
    state_ = PlayerState::Connecting;
    url_ = url;
    failure_.reset();
    RetireLocked();
    // Has to follow RetireLocked, which resets start_.
    start_.opened = std::chrono::steady_clock::now();
    pending_ = Command{generation_, id, std::move(url), options};
  }
  // Kept outside the lock because only Open, Close and the delivery of events use it, all on the
  // owner's thread.
  owner_open_ = id;
  wake_.notify_all();
  return id;
}

void Player::Close() {
  {
    std::lock_guard lock(mutex_);
    // A connect under way has already left pending_, so the raised generation is what makes the
    // worker discard its result.
    ++generation_;
    open_ = 0;
    state_ = PlayerState::Idle;
    url_.clear();
    failure_.reset();
    RetireLocked();
    pending_.reset();
  }
  owner_open_ = 0;
  wake_.notify_all();
}

void Player::Play(bool flush) {
  std::lock_guard lock(mutex_);
  if (stream_) stream_->channel()->Play(flush);
}

// The caller holds mutex_ and wakes the worker if needed. A stream still connecting is only
// cancelled here, since OpenOne holds it and retires it itself; an established one moves to
// retiring_. Everything describing the old stream is cleared, while open_, url_ and failure_ are
// left to the caller.
void Player::RetireLocked() {
  // The sound stops now; the worker joins the threads.
  if (connecting_) connecting_->Cancel();
  if (stream_) {
    stream_->Cancel();
    retiring_.push_back(std::move(stream_));
    stream_.reset();
  }
  stream_url_.clear();
  entry_title_.clear();
  status_line_.clear();
  headers_.clear();
  metadata_text_.reset();
  metadata_.clear();
  title_.clear();
  start_ = {};
}

PlayerSnapshot Player::Snapshot() const {
  PlayerSnapshot snapshot;
  snapshot.cpu_percent = CpuMeter::Percent();  // the engine's, not the player's: before the lock
  snapshot.output_lost = engine_.output_lost();
  snapshot.volume = engine_.volume();
  snapshot.muted = engine_.muted();
  std::lock_guard lock(mutex_);
  snapshot.open = open_;
  snapshot.state = state_;
  snapshot.url = url_;
  snapshot.stream_url = stream_url_;
  snapshot.failure = failure_;
  snapshot.reconnect_attempts = schedule_.limits().attempts;
  if (state_ == PlayerState::Reconnecting) snapshot.reconnect_attempt = attempt_;
  // Without a stream the audio, station and spectrum fields keep their defaults.
  if (!stream_) return snapshot;

  const PlaybackChannel& channel = *stream_->channel();
  snapshot.audio = AudioStatusOf(channel.status());
  if (state_ == PlayerState::Playing && snapshot.audio == AudioStatus::Ended)
    snapshot.state = PlayerState::Ended;  // the worker's event follows
  snapshot.status_line = status_line_;
  snapshot.headers = headers_;
  snapshot.metadata_text = metadata_text_;
  snapshot.metadata = metadata_;
  snapshot.title = title_;
  // A change heard since the worker last looked shows already.
  if (channel.status() != PlaybackChannel::Status::Idle) {
    // Only the snapshot changes; metadata_ and title_ wait for ShowHeardMetadataLocked, which also
    // posts the event.
    if (std::optional<std::string> heard =
            stream_->LatestHeardMetadata(HeardFrameLocked(std::chrono::steady_clock::now()))) {
      snapshot.metadata = MetadataFields(*heard);
      snapshot.title = TitleOf(snapshot.metadata);
      snapshot.metadata_text = std::move(heard);
    }
  }
  // Comes after the metadata step, because the station's name may be drawn from the fields just
  // replaced.
  const std::optional<HlsStationNames> hls = stream_->hls_station_names();
  StationAnnouncement station =
      AnnounceStation({snapshot.headers, snapshot.metadata, hls, entry_title_, url_});
  snapshot.station_name = std::move(station.name);
  snapshot.station_name_from = station.name_from;
  snapshot.station_genre = std::move(station.genre);
  snapshot.station_genre_from = station.genre_from;
  snapshot.frames_played = channel.frames_played();
  // Frames over rate: 88200 frames at 44100 Hz give 2.0 seconds. Silence is not counted in them.
  snapshot.seconds_heard = static_cast<double>(snapshot.frames_played) / engine_.rate();
  snapshot.bytes_decoded = stream_->bytes_decoded();
  snapshot.buffer_fill = stream_->buffer_fill();
  snapshot.rejoin_skipped_bytes = stream_->join().last_skipped();
  snapshot.rejoin_skipped_total = stream_->join().skipped();
  snapshot.start = start_;
  snapshot.start.queued = channel.ready_at();
  snapshot.start.first_mix = channel.first_mix_at();
  // A default TimePoint means the engine has no opening time to give, so the field stays as it
  // was.
  if (const auto device = engine_.output_opened_at(); device != StartProfile::TimePoint{})
    snapshot.start.device_opened = device;
  // Judged on the snapshot's state, already corrected to Ended above. The lock matters here:
  // RecentMono allows one reader at a time and spectrum_ reuses its work buffers, and
  // SnapshotSpectrum uses both under the same mutex_.
  if (snapshot.active()) {
    std::array<float, kSpectrumFrames> recent;
    channel.RecentMono(recent);
    spectrum_.Compute(recent, snapshot.spectrum);
    snapshot.has_spectrum = true;
  }
  return snapshot;
}

SpectrumSnapshot Player::SnapshotSpectrum() const {
  SpectrumSnapshot snapshot;
  std::lock_guard lock(mutex_);
  // Reconnecting counts as active because the buffered audio goes on playing while the stream is
  // fetched again.
  snapshot.active = state_ == PlayerState::Playing || state_ == PlayerState::Reconnecting;
  if (!stream_ || !snapshot.active) return snapshot;
  // As Snapshot: a stream whose audio has ended while its event is on the way is not
  // active any more.
  const PlaybackChannel& channel = *stream_->channel();
  if (state_ == PlayerState::Playing && channel.status() == PlaybackChannel::Status::Ended) {
    snapshot.active = false;
    return snapshot;
  }
  std::array<float, kSpectrumFrames> recent;
  channel.RecentMono(recent);
  spectrum_.Compute(recent, snapshot.spectrum);
  snapshot.has_spectrum = true;
  return snapshot;
}

// Needs mutex_ held and stream_ set. With the output lost, the frames taken from the queue stand
// in for the frames heard, so metadata keeps moving.
uint64_t Player::HeardFrameLocked(std::chrono::steady_clock::time_point now) const {
  const PlaybackChannel& channel = *stream_->channel();
  // A lost device plays nothing; what the engine drops meanwhile is not waited for.
  if (engine_.output_lost()) return channel.queue().frames_taken();
  return channel.HeardFrame(now, engine_.device_latency_frames());
}

void Player::ShowHeardMetadataLocked() {
  if (!stream_) return;
  // Before the stream is played nothing is heard to keep in step with: changes show as
  // they come.
  const bool unplayed = stream_->channel()->status() == PlaybackChannel::Status::Idle;
  std::vector<std::string> heard =
      unplayed ? stream_->TakeAllMetadata()
               : stream_->TakeHeardMetadata(HeardFrameLocked(std::chrono::steady_clock::now()));
  // Each change gets its own event, in order: with two due at once, two events are posted and
  // title_ ends as the second. The fields are parsed before text is moved away.
  for (std::string& text : heard) {
    metadata_ = MetadataFields(text);
    title_ = TitleOf(metadata_);
    metadata_text_ = std::move(text);
    MetadataEvent event{open_, *metadata_text_, title_};
    post_([alive = std::weak_ptr<Player*>(alive_), event = std::move(event)] {
      if (const std::shared_ptr<Player*> player = alive.lock()) (*player)->DeliverMetadata(event);
    });
  }
}

// Gives a wait from 1 to 100 ms. A change due in 30 ms gives 30, one due in 2 s gives 100, and one
// already 5 ms late gives 1 rather than a negative wait. Where no due time can be told, the wait
// is the full 100 ms.
std::chrono::steady_clock::duration Player::MetadataWaitLocked() const {
  std::chrono::steady_clock::duration wait = kEndPoll;
  if (!stream_ || engine_.output_lost()) return wait;
  const PlaybackChannel& channel = *stream_->channel();
  if (channel.status() == PlaybackChannel::Status::Idle) return wait;
  const std::optional<uint64_t> frame = stream_->NextMetadataFrame();
  if (!frame) return wait;
  const auto due = channel.WhenHeard(*frame, engine_.device_latency_frames());
  if (!due) return wait;
  const auto until = *due - std::chrono::steady_clock::now();
  return std::clamp<std::chrono::steady_clock::duration>(until, kLeastMetadataWait, wait);
}

std::shared_ptr<const SongTape> Player::Tape() const {
  std::lock_guard lock(mutex_);
  return stream_ ? stream_->tape() : nullptr;
}

// Stamps the event with the current open_, so the caller must hold mutex_ and know that its open
// is still the current one. post_ runs with the mutex held, which is why it must not call back
// into the player.
void Player::PostLocked(PlayerState state, std::optional<Failure> failure, int attempt) {
  PlayerEvent event{open_, state, std::move(failure), attempt};
  post_([alive = std::weak_ptr<Player*>(alive_), event = std::move(event)] {
    if (const std::shared_ptr<Player*> player = alive.lock()) (*player)->Deliver(event);
  });
}

// Runs on the owner's thread without mutex_, so the handler may itself call Open, Close or
// Snapshot. If an event for open 1 is still queued when Open returns 2, the ids differ and it is
// dropped.
void Player::Deliver(const PlayerEvent& event) {
  if (event.open != owner_open_ || event.open == 0) return;  // replaced since
  if (on_event_) on_event_(event);
}

void Player::DeliverMetadata(const MetadataEvent& event) {
  if (event.open != owner_open_ || event.open == 0) return;  // replaced since
  if (on_metadata_) on_metadata_(event);
}

// Entered and left with the lock held, but released while streams close, so the caller must look
// at shared state afresh afterwards. The loop repeats because Open or Close may retire another
// stream in that time.
void Player::RetireAll(std::unique_lock<std::mutex>& lock) {
  while (!retiring_.empty()) {
    std::vector<std::shared_ptr<Stream>> streams = std::move(retiring_);
    retiring_.clear();
    lock.unlock();
    for (const std::shared_ptr<Stream>& stream : streams) {
      // The engine lets go of the channel before its stream is closed.
      engine_.Detach(stream->channel().get());
      stream->Close();
    }
    lock.lock();
  }
}

void Player::Run() noexcept {
  // Asked to stop (the destructor): the streams are silenced and this wakes.
  const StopWake woken(worker_.stop_token(), [this] {
    {
      std::lock_guard lock(mutex_);
      if (connecting_) connecting_->Cancel();
      if (stream_) stream_->Cancel();
    }
    wake_.notify_all();
  });
  const auto quit = [this] { return worker_.stop_requested(); };
  std::unique_lock lock(mutex_);
  while (!quit()) {
    RetireAll(lock);
    if (quit()) break;
    if (pending_) {
      const Command command = std::move(*pending_);
      // Emptied before Connect, which releases the lock; an Open in that time stores its own
      // command here for the next pass.
      pending_.reset();
      Connect(command, lock);
      continue;
    }
    if (stream_ && state_ == PlayerState::Playing) {
      // Comes before the check for the end, so titles already heard are posted ahead of Ended.
      ShowHeardMetadataLocked();
      // Checked before Lost, so a channel that has played out ends instead of being reconnected.
      if (stream_->channel()->status() == PlaybackChannel::Status::Ended) {
        state_ = PlayerState::Ended;
        PostLocked(PlayerState::Ended);
        continue;
      }
      if (std::optional<Failure> lost = stream_->Lost()) {
        if (options_.reconnect) {
          Rejoin(std::move(*lost), lock);
          continue;
        }
        // The state stays Playing, and a later pass finds the channel Ended and posts that.
        stream_->Finish();  // what came plays out, then the channel ends
      }
      // No condition is needed: whatever ends the wait, the loop starts over and looks at
      // everything again.
      wake_.wait_for(lock, MetadataWaitLocked());
      continue;
    }
    wake_.wait(lock, [&] { return quit() || pending_ || !retiring_.empty(); });
  }
  // A stream still held at the stop goes the same way as the others, so it is detached and closed
  // before the destructor's Join returns.
  if (stream_) retiring_.push_back(std::move(stream_));
  stream_.reset();
  RetireAll(lock);
}

// Entered and left with the lock held. The same stream and channel are kept throughout, so queued
// audio plays on during the attempts. The local shared_ptr is needed because Open or Close empties
// stream_ while the lock is released.
void Player::Rejoin(Failure why, std::unique_lock<std::mutex>& lock) {
  const uint64_t generation = generation_;
  const std::shared_ptr<Stream> stream = stream_;
  const auto replaced = [&] { return worker_.stop_requested() || generation != generation_; };
  const auto lost_on_the_wall = std::chrono::system_clock::now();  // for the listener's words
  ReconnectSchedule::Step step = schedule_.Lost(why, std::chrono::steady_clock::now());
  while (!step.give_up) {
    state_ = PlayerState::Reconnecting;
    attempt_ = step.attempt;
    PostLocked(PlayerState::Reconnecting, std::nullopt, attempt_);
    // What is buffered plays out meanwhile, and its titles show as they are heard.
    const auto until = std::chrono::steady_clock::now() + step.wait;
    // Sleeps in short steps up to the attempt's time: a wait of 2 s is cut into pieces of at most
    // 100 ms, shorter when a title is due. Being replaced ends it at once.
    while (!replaced() && std::chrono::steady_clock::now() < until) {
      ShowHeardMetadataLocked();
      wake_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + MetadataWaitLocked()),
                       replaced);
    }
    // Open or Close has already set the new state and retired the stream, so nothing may be
    // written or posted here.
    if (replaced()) return;
    lock.unlock();
    std::optional<Failure> failed;
    try {
      stream->Rejoin();
    } catch (...) {
      failed = CurrentFailure();
    }
    lock.lock();
    // Even a successful attempt is dropped if it was replaced while the lock was released.
    if (replaced()) return;
    if (!failed) {
      schedule_.Connected();
      attempt_ = 0;
      // Taken again because the new connection brought its own reply.
      status_line_ = stream->status_line();
      headers_ = stream->headers();
      state_ = PlayerState::Playing;
      PostLocked(PlayerState::Playing);
      return;
    }
    why = std::move(*failed);
    step = schedule_.AttemptFailed(why, std::chrono::steady_clock::now());
  }
  // Given up: the window goes idle with the last failure; the stream is taken down. A
  // station that kept answering as gone is told as such, with when it went.
  if (StreamGone(why)) why.detail = StreamGoneSentence(why.status, LocalClockTime(lost_on_the_wall));
  stream->Finish();
  // Clears the stream and its titles but keeps open_, so the Failed event below still carries the
  // id of this open.
  RetireLocked();
  attempt_ = 0;
  state_ = PlayerState::Failed;
  failure_ = why;
  PostLocked(PlayerState::Failed, std::move(why));
}

// Called without the lock. Returns the stream when it is connected; otherwise returns null with
// either playlist or failure set, which tells Connect whether to walk into the playlist or go on
// to the next entry.
std::shared_ptr<Stream> Player::OpenOne(const Command& command, const std::string& url,
                                        bool may_reach_private, std::optional<PlaylistReply>& playlist,
                                        std::optional<Failure>& failure) {
  std::shared_ptr<Stream> stream;
  try {
    // A stream that will not reconnect waits for a quiet server as long as it always has.
    StreamLimits limits = limits_;
    if (!command.options.reconnect) limits.stall = std::chrono::milliseconds(0);
    limits.http.reach.may_reach_private = may_reach_private;
    stream = std::make_shared<Stream>(url, command.options.want_metadata, engine_.rate(), limits);
  } catch (...) {
    failure = CurrentFailure();
    return nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    // From here Open, Close and the stop can cancel this connect. One that came just before found
    // nothing to cancel, which is why the generation is compared under the same lock.
    connecting_ = stream;
    if (command.generation != generation_ || worker_.stop_requested()) stream->Cancel();  // replaced already
  }
  try {
    playlist = stream->Open();
    if (!playlist) {
      engine_.Attach(stream->channel());
      // The flush drops nothing: a channel's first Play keeps what the decoder has queued. The
      // owner's Play cannot overlap it, as stream_ is not set yet.
      if (command.options.play_when_ready) stream->channel()->Play(true);
    }
  } catch (...) {
    failure = CurrentFailure();
  }
  std::lock_guard lock(mutex_);
  connecting_.reset();
  if (playlist || failure) {
    // Also covers a failure after Attach, since RetireAll detaches the channel. The closing waits
    // until Connect has returned to Run.
    retiring_.push_back(std::move(stream));
    return nullptr;
  }
  return stream;
}

// Entered and left with the lock held, released for the whole walk. If the URL gives a playlist
// whose first entry fails and whose second plays, OpenOne runs three times.
void Player::Connect(const Command& command, std::unique_lock<std::mutex>& lock) {
  if (command.generation == generation_ && !worker_.stop_requested()) PostLocked(PlayerState::Connecting);
  const auto replaced = [&] { return command.generation != generation_ || worker_.stop_requested(); };
  lock.unlock();
  // The URL, or when it answers with a playlist, its entries in turn until one plays.
  playlist::PlaylistWalk walk(command.url, {}, command.options.may_reach_private);
  std::optional<Failure> failure;  // the last URL's
  std::shared_ptr<Stream> stream;
  while (!stream) {
    const std::optional<std::string> url = walk.Next();
    if (!url) break;
    std::optional<PlaylistReply> playlist;
    // Reset for each URL, so an earlier entry's failure is not reported for a later one.
    failure.reset();
    stream = OpenOne(command, *url, walk.CurrentMayReachPrivate(), playlist, failure);
    {
      std::lock_guard check(mutex_);
      if (replaced()) break;
    }
    if (playlist) {
      walk.FoundPlaylist(playlist::Parse(playlist->kind, playlist->body, playlist->url),
                         playlist->names_may_reach_private);
    } else if (failure) {
      walk.Failed(failure->detail);
    }
  }
  lock.lock();
  // Asked again because the lock was free between the check in the loop and here.
  if (replaced()) {
    // Replaced by a later Open or Close while connecting: nobody wants this stream.
    if (stream) retiring_.push_back(std::move(stream));
    return;
  }
  if (!stream) {
    // The last URL's failure, or, when none could be tried, why the playlist gave none.
    Failure why = failure.value_or(Failure(ErrorCode::Format, ""));
    // The code stays that of the last failure, or Format when there was none; only the wording
    // comes from the walk.
    why.detail = walk.FailureDetail();
    if (why.detail.empty()) why.detail = "The station's address led to nothing to play.";
    state_ = PlayerState::Failed;
    failure_ = why;
    PostLocked(PlayerState::Failed, std::move(why));
    return;
  }
  // Everything up to the event is set under one hold of the lock, so a Snapshot sees the new
  // stream with its own details.
  stream_ = std::move(stream);
  options_ = command.options;
  if (walk.Depth() > 0) stream_url_ = walk.Current();
  entry_title_ = walk.CurrentTitle();
  // A media URL that differs from the one opened takes precedence over the playlist entry set
  // above.
  if (std::string media = stream_->hls_media_url(); !media.empty() && media != command.url)
    stream_url_ = std::move(media);
  status_line_ = stream_->status_line();
  headers_ = stream_->headers();
  start_.connected = stream_->connected_at();
  start_.decoded = stream_->decoded_at();
  // Playing here means connected: with play_when_ready off the channel is still Idle, and Snapshot
  // shows its audio as NotStarted.
  state_ = PlayerState::Playing;
  PostLocked(PlayerState::Playing);
}

}  // namespace sonavire::engine::core
