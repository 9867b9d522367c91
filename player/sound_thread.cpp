#include "player/sound_thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "player/audio_decode.h"
#include "player/clock.h"
#include "player/decode.h"
#include "player/media_probe.h"

namespace wq {

namespace {

using namespace std::chrono_literals;

// Queued sound needed before the clock is switched to the output.
constexpr double START_LEVEL = 0.1;
// The queue is topped up while it holds less than this.
constexpr double FILL_LEVEL = 0.5;
// The wait while the queue is full enough.
constexpr auto POLL_INTERVAL = 10ms;
// How long the device keeps running silent after playback stops.
constexpr auto IDLE_GRACE = 200ms;
constexpr auto EMPTY_PLAN_WAIT = 250ms;
// The next piece's decoder starts when this much of the current piece is left to queue.
constexpr double PREROLL_LEAD = 1.0;
// How near its end a piece is looked at for growth.
constexpr double GROWTH_LOOK = 0.1;
// Most frames of silence queued in one turn.
constexpr std::int64_t SILENCE_BLOCK = 1024;
// The longest wait for a chunk before looking at the clock again.
constexpr auto CHUNK_RECEIVE_WAIT = 20ms;

struct PreparedSound {
  PlanPiece piece;
  AudioDecoder decoder;
};

enum class Feeding { go_on, abandon };

class SoundLoop {
 public:
  SoundLoop(std::shared_ptr<PlayerState> state, AudioOutput output)
      : owner_(std::move(state)), state_(*owner_), output_(std::move(output)) {}

  void run() {
    take_over_volume();
    start_sound_clock();
    while (true) {
      stop_flowing();
      empty_queue();
      if (!wait_until_playing()) break;
      if (auto played = output_.stream->play(); !played)
        std::fprintf(stderr, "sound: %s\n", played.error().text().c_str());
      auto snapshot = playback_snapshot(state_);
      if (!snapshot) {
        wait_on_empty_plan();
        continue;
      }
      feed(*snapshot);
      decoder_.reset();
      prepared_.reset();
    }
    // The decoders first, then the device, while the state still lives.
    decoder_.reset();
    prepared_.reset();
    output_.stream.reset();
  }

 private:
  void take_over_volume() {
    std::lock_guard lock(state_.volume_lock);
    output_.volume->store(state_.volume->load());
    state_.volume = output_.volume;
  }

  // From now on every restart gives the player a fresh audio clock, which
  // stands still until the output's clock is attached.
  void start_sound_clock() {
    {
      std::lock_guard lock(state_.clock_lock);
      state_.has_sound = true;
      if (state_.playing) restart_clock_locked(state_, position_locked(state_));
    }
    state_.clock_signal.notify_all();
  }

  void stop_flowing() {
    if (!output_.flowing->exchange(false)) return;
    const std::uint64_t underruns = output_.underruns->exchange(0);
    if (underruns > 0)
      std::fprintf(stderr, "sound: %llu buffer underrun%s while playing\n",
                   static_cast<unsigned long long>(underruns), underruns == 1 ? "" : "s");
  }

  void empty_queue() {
    std::lock_guard lock(output_.queue->lock);
    output_.queue->samples.clear();
    reset_audio_clock(*output_.clock);
  }

  // Waits while paused: the device runs on silent for a moment, then is
  // paused until playback resumes. False when the player stops.
  bool wait_until_playing() {
    std::unique_lock lock(state_.clock_lock);
    const auto wanted = [&] { return state_.playing || state_.stop; };
    if (!state_.clock_signal.wait_for(lock, IDLE_GRACE, wanted)) {
      lock.unlock();
      (void)output_.stream->pause();
      lock.lock();
      state_.clock_signal.wait(lock, wanted);
    }
    return !state_.stop;
  }

  void wait_on_empty_plan() {
    std::unique_lock lock(state_.clock_lock);
    const std::uint64_t generation = state_.generation;
    state_.clock_signal.wait_for(lock, EMPTY_PLAN_WAIT, [&] {
      return state_.generation != generation || !state_.playing || state_.stop;
    });
  }

  void feed(PlaybackSnapshot& snapshot) {
    step_ = snapshot.speed / output_.rate;
    attached_ = false;
    double entry = snapshot.position;
    while (true) {
      const PlanPiece piece = snapshot.plan[snapshot.index];
      enter_piece(piece, entry, snapshot.speed);
      if (feed_piece(piece, snapshot) == Feeding::abandon) return;
      decoder_.reset();
      if (!next_piece(state_, snapshot)) break;
      entry = snapshot.position;
    }
    end_of_plan(snapshot.generation);
  }

  bool piece_has_sound(const PlanPiece& piece) {
    if (!piece.source) return false;
    const auto info = media_info(state_, *piece.source);
    return info && info->has_sound;
  }

  // The file time of the picture's first key frame, where the sound's seek
  // to `file_time` could land on it and lose the sound before it: only where
  // the container seeks so and the decoder would seek at all (near its start
  // a file is read from there). Listed when the plan was probed; a plan no
  // one probed has it listed here, once per file and player.
  double first_key_for_sound(const std::filesystem::path& source, const MediaInfo& info, double file_time) {
    if (!info.seek_lands_on_key || input_seek(source, file_time).seek <= 0) return 0;
    return first_key_time(state_, source);
  }

  // The sound of `piece` from file time `file_time`, none when FFmpeg can't
  // be started.
  std::optional<AudioDecoder> start_piece_sound(const PlanPiece& piece, double file_time, double speed) {
    const auto info = media_info(state_, *piece.source);
    auto started = start_audio_decoder(state_.ffmpeg, *piece.source, file_time, output_.rate, speed,
                                       info ? first_key_for_sound(*piece.source, *info, file_time) : 0.0);
    if (!started) return std::nullopt;
    state_.counters.count_audio_decoder_started();
    return std::move(*started);
  }

  void enter_piece(const PlanPiece& piece, double entry, double speed) {
    decoder_.reset();
    const bool has_sound = piece_has_sound(piece);
    if (has_sound && prepared_ && same_piece(prepared_->piece, piece) && piece.start == entry)
      decoder_ = std::move(prepared_->decoder);
    prepared_.reset();
    if (has_sound && !decoder_) {
      const double file_time = piece.media_start + (entry - piece.start);
      // A decoder that can't start leaves the piece silent.
      if (auto started = start_piece_sound(piece, file_time, speed)) decoder_ = std::move(*started);
    }
    feed_at_ = entry;
  }

  Feeding feed_piece(const PlanPiece& first_piece, PlaybackSnapshot& snapshot) {
    PlanPiece piece = first_piece;
    while (true) {
      if (feed_at_ >= piece.end() - PIECE_TOLERANCE || piece.end() - feed_at_ < GROWTH_LOOK) {
        // A piece that grew meanwhile (footage still downloading) is fed on
        // by the decoder it has; looked at before the last chunk is cut at
        // the old end.
        if (const auto grown = follow_growth(state_, snapshot)) piece = *grown;
      }
      const double end = piece.end();
      if (feed_at_ >= end - PIECE_TOLERANCE) break;
      if (!may_go_on(snapshot.generation)) return Feeding::abandon;
      note_a_lost_device();
      if (!attached_ && queued_seconds() >= START_LEVEL) {
        switch (attach_audio_clock(state_, output_, snapshot.generation, output_.rate)) {
          case AttachOutcome::stale:
            return Feeding::abandon;
          case AttachOutcome::attached:
            attached_ = true;
            break;
          case AttachOutcome::not_yet:
            break;
        }
      }
      if (queued_seconds() >= FILL_LEVEL) {
        wait_a_moment(snapshot.generation);
        continue;
      }
      if (make_frames(piece, snapshot.generation) == Feeding::abandon) return Feeding::abandon;
      prepare_next_piece(snapshot, end);
    }
    return Feeding::go_on;
  }

  // Queues the decoder's next chunk, or silence once it has none.
  Feeding make_frames(const PlanPiece& piece, std::uint64_t generation) {
    const double end = piece.end();
    if (decoder_) {
      std::optional<AudioChunk> chunk;
      switch (receive_chunk(chunk, generation)) {
        case ReceiveStatus::timeout:
          return Feeding::abandon;
        case ReceiveStatus::disconnected:
          decoder_.reset();  // the rest of the piece is silence
          break;
        case ReceiveStatus::value:
          queue_chunk(piece, *chunk);
          return Feeding::go_on;
      }
    }
    const std::int64_t due = frames_until(end);
    if (due == 0) {
      feed_at_ = end;
      return Feeding::go_on;
    }
    const std::int64_t frames = std::min(due, SILENCE_BLOCK);
    append(nullptr, frames);
    feed_at_ += static_cast<double>(frames) * step_;
    return Feeding::go_on;
  }

  void queue_chunk(const PlanPiece& piece, const AudioChunk& chunk) {
    const double end = piece.end();
    const double chunk_at = piece.start + (chunk.time - piece.media_start);
    // Sound that starts later than the feed position (a file whose sound
    // begins after the piece's start) is preceded by silence, so that it
    // plays at its own time and not early.
    const std::int64_t gap = std::min(frames_until(end), rounded((chunk_at - feed_at_) / step_));
    if (gap > 0) append(nullptr, gap);
    feed_at_ = chunk_at;
    const auto chunk_frames = static_cast<std::int64_t>(chunk.samples.size() / 2);
    const std::int64_t taken = std::min(frames_until(end), chunk_frames);
    if (taken > 0) append(chunk.samples.data(), taken);
    feed_at_ += static_cast<double>(std::max<std::int64_t>(taken, 0)) * step_;
  }

  ReceiveStatus receive_chunk(std::optional<AudioChunk>& chunk, std::uint64_t generation) {
    while (true) {
      const ReceiveStatus status = decoder_->receive_for(chunk, CHUNK_RECEIVE_WAIT);
      if (status != ReceiveStatus::timeout) return status;
      if (!may_go_on(generation)) return ReceiveStatus::timeout;
    }
  }

  void prepare_next_piece(const PlaybackSnapshot& snapshot, double end) {
    if (prepared_ || end - feed_at_ > PREROLL_LEAD) return;
    if (snapshot.index + 1 >= snapshot.plan.size()) return;
    const PlanPiece& next = snapshot.plan[snapshot.index + 1];
    if (!piece_has_sound(next)) return;
    auto started = start_piece_sound(next, next.media_start, snapshot.speed);
    if (!started) return;  // tried again on the next turn
    prepared_ = PreparedSound{next, std::move(*started)};
  }

  // The whole plan is queued: attach if that hasn't happened (a plan that
  // ends within 0.1 s), then wait while the sound plays out.
  void end_of_plan(std::uint64_t generation) {
    decoder_.reset();
    while (!attached_) {
      if (!may_go_on(generation)) return;
      switch (attach_audio_clock(state_, output_, generation, output_.rate)) {
        case AttachOutcome::stale:
          return;
        case AttachOutcome::attached:
          attached_ = true;
          break;
        case AttachOutcome::not_yet:
          wait_a_moment(generation);
          break;
      }
    }
    std::unique_lock lock(state_.clock_lock);
    state_.clock_signal.wait(lock, [&] { return !clock_is_ours_locked(generation); });
  }

  // Whether the feeding of this snapshot may go on.
  bool may_go_on(std::uint64_t generation) {
    std::lock_guard lock(state_.clock_lock);
    return clock_is_ours_locked(generation);
  }

  bool clock_is_ours_locked(std::uint64_t generation) {
    if (state_.generation != generation || !state_.playing || state_.stop) return false;
    if (!attached_) return true;
    return state_.clock_kind != ClockKind::system && state_.audio_clock == output_.clock;
  }

  // Sleeps up to 10 ms, waking early for a restart, a pause or a stop.
  void wait_a_moment(std::uint64_t generation) {
    std::unique_lock lock(state_.clock_lock);
    state_.clock_signal.wait_for(lock, POLL_INTERVAL, [&] { return !clock_is_ours_locked(generation); });
  }

  // The sound system keeps calling back for a lost device, so the clock
  // runs on; the user hears nothing, and is told once.
  void note_a_lost_device() {
    if (lost_reported_ || !output_.stream->lost()) return;
    lost_reported_ = true;
    std::fputs("sound: the output device stopped\n", stderr);
  }

  double queued_seconds() {
    std::lock_guard lock(output_.queue->lock);
    return static_cast<double>(output_.queue->samples.size()) * 0.5 / output_.rate;
  }

  // Frames of the output still due before `end`, at least 0.
  std::int64_t frames_until(double end) const {
    return std::max<std::int64_t>(0, rounded((end - feed_at_) / step_));
  }

  // Halves away from zero; a number too large for frames counts as none.
  static std::int64_t rounded(double frames) {
    if (!(std::abs(frames) < 1e15)) return 0;
    return std::llround(frames);
  }

  // Appends `frames` stereo frames, silence when `samples` is null.
  void append(const std::int16_t* samples, std::int64_t frames) {
    const auto count = static_cast<std::size_t>(frames) * 2;
    std::lock_guard lock(output_.queue->lock);
    if (samples)
      output_.queue->samples.append({samples, count});
    else
      output_.queue->samples.append_silence(count);
  }

  std::shared_ptr<PlayerState> owner_;
  PlayerState& state_;
  AudioOutput output_;
  std::optional<AudioDecoder> decoder_;
  std::optional<PreparedSound> prepared_;
  double step_ = 0;     // timeline seconds per output frame
  double feed_at_ = 0;  // timeline time of the next frame to queue
  bool attached_ = false;
  bool lost_reported_ = false;
};

}  // namespace

AttachOutcome attach_audio_clock(PlayerState& state, AudioOutput& output, std::uint64_t generation,
                                 std::uint32_t rate) {
  {
    std::lock_guard lock(state.clock_lock);
    if (state.generation != generation || !state.playing || state.stop) return AttachOutcome::stale;
    if (!state.running) return AttachOutcome::not_yet;
    reset_audio_clock(*output.clock);
    state.audio_clock = output.clock;
    state.audio_rate = rate;
    state.clock_kind = ClockKind::audio_output;
    if (!output.flowing->exchange(true)) output.underruns->store(0);
  }
  notify_listener(state, PlayerEvent::started);
  return AttachOutcome::attached;
}

void run_sound(std::shared_ptr<PlayerState> state, std::shared_ptr<AudioHost> host) {
  auto output = open_audio_output(*host);
  host.reset();
  if (!output) {
    state->no_sound_output = true;
    notify_listener(*state, PlayerEvent::no_sound);
    return;
  }
  SoundLoop(std::move(state), std::move(*output)).run();
}

}  // namespace wq
