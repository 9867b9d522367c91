#include "player/playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "player/clock.h"
#include "player/decoder_start.h"

namespace wq {

namespace {

using namespace std::chrono_literals;

// The next piece's decoder starts when this much of the current piece is left.
constexpr double PREROLL_LEAD = 1.0;
// A due frame later than this many of its frame times (of the timeline) is
// dropped instead of presented: shown, it would be out of step with the
// sound by more than a frame.
constexpr double DROP_FRAMES = 1;
// When a dropped frame is this late (timeline seconds), the decoder can't
// keep up with the clock (a picture too costly to decode at this speed, a
// stall): it is started again ahead of the clock, so that what shows
// follows the clock instead of freezing while every frame comes too late.
constexpr double CATCH_UP_LATENESS = 0.25;
// How long a decoder started to catch up is first expected to take to its
// first frame (wall seconds); later it is what the last one of its kind (a
// stand-by aimed, or a new FFmpeg) took, with room.
constexpr double FIRST_CATCH_UP_GUESS = 0.25;
// What a decoder that catches up is given beyond the time the last one
// took, as a share of it: a frame that comes early waits for its time (and
// the decoder's lead lets it keep up longer), one that comes late is lost.
constexpr double CATCH_UP_ROOM = 1.0;
constexpr double CATCH_UP_FORGET = 0.8;
constexpr double SHORTEST_CATCH_UP_GUESS = 0.05;
constexpr double LONGEST_CATCH_UP_GUESS = 4;
// A new pass a little ahead of the frames a decoder in hand has decoded (a
// step forward, a short seek ahead) reads on from it instead of starting
// another: decoding this far costs less than a decoder's start, which has
// to decode from the key frame before its place anyway.
constexpr double READ_ON_REACH = 1.0;
// A piece whose decoder ends further than this before the piece does ran
// out of pictures (a file cut short): the time of its last picture no
// longer tells where the playback is. Nearer the end, a picture stream a
// little shorter than the sound, as many files have, keeps its last time.
constexpr double RAN_OUT_BEFORE_END = 1.0;
// A paused pass this little behind the frames in hand (a step back past
// them) starts its decoder earlier, with the frames before its place kept,
// so that the next steps back come from the queue.
constexpr double STEP_BACK_REACH = 1.0;
constexpr auto EMPTY_PLAN_LOOK = 100ms;
// The longest wait for a decoder's frame before looking at the clock again.
constexpr auto FRAME_RECEIVE_WAIT = 20ms;
constexpr double LONGEST_CLOCK_WAIT = 0.01;
constexpr double FOREVER = std::numeric_limits<double>::infinity();

enum class Outcome { next_piece, new_pass };

// What became of a frame that waited for its time.
enum class FrameFate { present, drop, abandon };

struct PreparedDecoder {
  PlanPiece piece;
  VideoDecoder decoder;
};

class PlaybackLoop {
 public:
  explicit PlaybackLoop(std::shared_ptr<PlayerState> state) : owner_(std::move(state)), state_(*owner_) {}

  void run() {
    while (!state_.stop) {
      auto snapshot = playback_snapshot(state_);
      if (!snapshot) {
        show_empty_plan();
        continue;
      }
      play_pass(*snapshot);
    }
    // The decoders go first, while the state still lives.
    slot_.reset();
    prepared_.reset();
    drop_standby(state_);
  }

 private:
  void show_empty_plan() {
    set_shown(std::nullopt);
    FrameRef previous;
    {
      std::lock_guard lock(state_.latest_lock);
      previous = std::exchange(state_.latest, nullptr);
    }
    if (previous) notify_listener(state_, PlayerEvent::frame);
    std::unique_lock lock(state_.clock_lock);
    state_.clock_signal.wait_for(lock, EMPTY_PLAN_LOOK, [&] { return state_.stop.load(); });
  }

  void play_pass(PlaybackSnapshot& snapshot) {
    first_ = true;
    while (true) {
      const PlanPiece piece = snapshot.plan[snapshot.index];
      if (play_piece(piece, snapshot) == Outcome::new_pass) return;
      if (!next_piece(state_, snapshot)) {
        end_of_plan(snapshot.generation);
        return;
      }
    }
  }

  Outcome play_piece(const PlanPiece& piece, PlaybackSnapshot& snapshot) {
    if (!piece.source) {
      if (state_.hold_at_gaps) return hold_at_gap(piece, snapshot);
      return play_without_picture(piece, snapshot.generation);
    }
    const auto info = media_info(state_, *piece.source);
    if (!info || !info->picture) return play_without_picture(piece, snapshot.generation);
    const double file_time = piece.media_start + (snapshot.position - piece.start);
    if (!obtain_slot(piece, *info, snapshot, file_time)) {
      // A picture that can't be decoded holds the playback until the next
      // seek or restart; the clock still runs.
      mark_started(state_, snapshot.generation);
      wait_until(state_, snapshot.generation, FOREVER);
      return Outcome::new_pass;
    }
    return play_frames(piece, snapshot);
  }

  // A gap of footage: a pass that starts in it waits there with the clock
  // stopped; playback that runs into it restarts the clock at its start.
  Outcome hold_at_gap(const PlanPiece& piece, const PlaybackSnapshot& snapshot) {
    set_shown(std::nullopt);
    if (first_) {
      wait_until(state_, snapshot.generation, FOREVER);
      return Outcome::new_pass;
    }
    {
      std::lock_guard lock(state_.clock_lock);
      if (state_.generation == snapshot.generation)
        restart_clock_locked(state_, std::max(snapshot.position, piece.start));
    }
    state_.clock_signal.notify_all();
    return Outcome::new_pass;
  }

  Outcome play_without_picture(const PlanPiece& piece, std::uint64_t generation) {
    set_shown(std::nullopt);
    // Without this the screen kept the picture of the piece before, as if
    // it belonged to this one, and the page was never told none is shown.
    notify_listener(state_, PlayerEvent::no_picture);
    mark_started(state_, generation);
    prepared_.reset();
    if (!wait_until(state_, generation, piece.end())) return Outcome::new_pass;
    return Outcome::next_piece;
  }

  bool obtain_slot(const PlanPiece& piece, const MediaInfo& media, const PlaybackSnapshot& snapshot,
                   double file_time) {
    const VideoInfo& info = *media.picture;
    skip_before_.reset();
    standby_retry_ = false;
    if (prepared_ && same_piece(prepared_->piece, piece) && snapshot.position == piece.start) {
      slot_ = DecoderSlot{
          .piece = piece, .decoder = std::move(prepared_->decoder), .info = info, .start = piece.media_start};
      prepared_.reset();
      return true;
    }
    // A decoder prepared for the piece after this one stays: a step near a
    // piece's end would otherwise start it again every time.
    if (prepared_ && !(snapshot.index + 1 < snapshot.plan.size() &&
                       same_piece(prepared_->piece, snapshot.plan[snapshot.index + 1])))
      prepared_.reset();
    if (reuse_slot(piece, info, file_time)) return true;
    std::optional<DecoderSlot> fresh = take_preview_slot(piece, info, file_time);
    if (!fresh) {
      const double from = restart_point(piece, info, file_time);
      fresh = start_slot(state_, piece, media, from);
      if (fresh && from < file_time) skip_before_ = file_time;
    }
    if (!fresh) return false;
    slot_ = std::move(fresh);  // a previous slot still held here is released, ending its decoder
    return true;
  }

  // The slot in hand serves a new pass at `file_time` when it holds that
  // frame (a step back among the frames kept), or when its decoder comes to
  // it soon (a step forward, a short seek ahead): it then reads on, keeping
  // the frames before the place for steps back.
  bool reuse_slot(const PlanPiece& piece, const VideoInfo& info, double file_time) {
    if (!slot_ || !same_piece(slot_->piece, piece) || slot_->info != info || slot_->queue.empty())
      return false;
    DecoderSlot& slot = *slot_;
    if (const auto index = find_queued_frame(slot, piece, info, file_time)) {
      slot.cursor = *index;
      return true;
    }
    const double frame_time = 1 / usable_fps(info.fps);
    const double next = slot.queue.back()->time + frame_time;
    if (file_time < next - frame_time / 2 || file_time - next > READ_ON_REACH) return false;
    slot.cursor = slot.queue.size();
    skip_before_ = file_time;
    return true;
  }

  // Where a new decoder for a pass at `file_time` starts: there, or, for a
  // paused step back just past the frames in hand, as many frames earlier as
  // the slot keeps behind the one on show.
  double restart_point(const PlanPiece& piece, const VideoInfo& info, double file_time) {
    if (!slot_ || !same_piece(slot_->piece, piece) || slot_->info != info || slot_->queue.empty())
      return file_time;
    const double oldest = slot_->queue.front()->time;
    if (file_time >= oldest || oldest - file_time > STEP_BACK_REACH) return file_time;
    if (player_is_playing(state_)) return file_time;
    const double fps = usable_fps(info.fps);
    const FrameSize size = decoder_output_size(info.width, info.height);
    const double fitting =
        static_cast<double>(SLOT_BYTE_LIMIT / frame_byte_size(size.width, size.height)) - 2;
    const double frames = std::floor(std::min(PLAYBACK_WINDOW * fps, fitting));
    if (frames < 1) return file_time;
    return std::max({file_time - frames / fps, piece.media_start, 0.0});
  }

  // The preview's slot when it already holds the frame at the playhead; the
  // slot played so far then goes to the preview, so that frames just played
  // stay at hand for scrubbing back.
  std::optional<DecoderSlot> take_preview_slot(const PlanPiece& piece, const VideoInfo& info,
                                               double file_time) {
    std::lock_guard lock(state_.preview_lock);
    if (!state_.preview) return std::nullopt;
    const auto index = find_queued_frame(*state_.preview, piece, info, file_time);
    if (!index) return std::nullopt;
    std::optional<DecoderSlot> taken = std::exchange(state_.preview, std::nullopt);
    taken->cursor = *index;
    taken->target = -std::numeric_limits<double>::infinity();
    taken->window = PLAYBACK_WINDOW;
    trim_frames(*taken);
    if (slot_) {
      slot_->target = -std::numeric_limits<double>::infinity();
      slot_->window = std::numeric_limits<double>::infinity();
      state_.preview = std::exchange(slot_, std::nullopt);
      state_.frames_signal.notify_all();
    }
    return taken;
  }

  Outcome play_frames(const PlanPiece& first_piece, PlaybackSnapshot& snapshot) {
    const std::uint64_t generation = snapshot.generation;
    PlanPiece piece = first_piece;
    catch_up_started_.reset();
    // The last frame the clock passed by, until a later one is shown: the
    // picture a piece ends on is its last frame, even when it came too late.
    FrameRef passed_by;
    double passed_by_due = 0;
    // The decoder ended, and where the last frame it gave belongs.
    bool ran_out = false;
    std::optional<double> last_due;
    while (true) {
      DecoderSlot& slot = *slot_;
      FrameRef frame;
      bool caught_up_first = false;  // the first frame of a decoder that catches up
      if (slot.cursor < slot.queue.size()) {
        frame = slot.queue[slot.cursor++];
      } else {
        std::optional<FrameRef> received;
        const ReceiveStatus status = receive_frame(slot, generation, received);
        if (status == ReceiveStatus::timeout) return Outcome::new_pass;
        if (status == ReceiveStatus::disconnected) {
          if (slot.from_standby && slot.queue.empty() && restart_without_standby(piece)) continue;
          ran_out = true;
          break;
        }
        frame = *received;
        if (std::exchange(standby_retry_, false)) {
          // The stand-by gave nothing where a new decoder gives frames: this
          // FFmpeg can't read the stand-by's list.
          state_.standby_failed = true;
          drop_standby(state_);
        }
        slot.bytes += frame->size;
        slot.queue.push_back(frame);
        slot.cursor = slot.queue.size();
        if (catch_up_started_) {
          // How long a decoder that catches up took to its first frame
          // tells how far ahead the next one starts. The frame itself is
          // shown only on time, as any: shown late, the picture would trail
          // the sound by all it came late (at four times the speed, by a
          // second). One too late starts the next decoder further ahead.
          const double took =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - *catch_up_started_).count();
          // A decoder's first frame takes longer the further its place lies
          // from the key frame before it: the guess grows at once and
          // shrinks slowly.
          double& guess = catch_up_guess(slot.from_standby);
          guess = std::clamp(std::max(took * (1 + CATCH_UP_ROOM), guess * CATCH_UP_FORGET),
                             SHORTEST_CATCH_UP_GUESS, LONGEST_CATCH_UP_GUESS);
          catch_up_started_.reset();
          caught_up_first = true;
        }
      }
      trim_frames(slot);
      const double due = piece.start + (frame->time - piece.media_start);
      if (due >= piece.end() - PIECE_TOLERANCE) {
        // A piece that grew meanwhile plays on with this decoder.
        const auto grown = follow_growth(state_, snapshot);
        if (!grown || due >= grown->end() - PIECE_TOLERANCE) break;
        piece = *grown;
        slot.piece = piece;
      }
      // Frames before the pass's place, read on to it, stay queued unseen.
      if (skip_before_) {
        if (frame->time < *skip_before_ - 0.5 / usable_fps(slot.info.fps)) continue;
        skip_before_.reset();
      }
      if (first_) mark_started(state_, generation);
      last_due = due;
      prepare_next_piece(snapshot, due);
      const double frame_time = 1 / usable_fps(slot.info.fps);
      double late = 0;
      switch (wait_for_frame(generation, due, DROP_FRAMES * frame_time, late)) {
        case FrameFate::abandon:
          return Outcome::new_pass;
        case FrameFate::drop:
          first_ = false;
          state_.counters.count_dropped();
          passed_by = frame;
          passed_by_due = due;
          // A decoder that caught up too late is followed at once by one
          // started further ahead, by what this one took.
          if (late > CATCH_UP_LATENESS || caught_up_first) catch_up(piece, *frame);
          break;
        case FrameFate::present:
          passed_by = nullptr;
          present(std::move(frame), due);
          // With the picture on show, a stand-by for the next seek or step.
          keep_standby(state_, *piece.source, slot_->info);
          break;
      }
    }
    // The decoder has no more frames for this piece: the last one stays on
    // screen until the clock reaches the piece's end. It was counted as
    // dropped when it came too late, and is shown now without counting again.
    if (passed_by) present(std::move(passed_by), passed_by_due, false);
    if (ran_out && (!last_due || *last_due + RAN_OUT_BEFORE_END < piece.end())) {
      // The file has no more pictures for this piece: the last one stays on
      // screen, but the time shown is the clock's, which runs on to the
      // piece's end, not that picture's (a seek past the pictures' end
      // showed none and kept the time of the picture before).
      set_shown(std::nullopt);
      notify_listener(state_, PlayerEvent::pictures_ended);
    }
    slot_.reset();
    mark_started(state_, generation);
    if (!wait_until(state_, generation, piece.end())) return Outcome::new_pass;
    return Outcome::next_piece;
  }

  // Starts the piece's decoder again on the frame the clock will have
  // reached once the new decoder has its first frame; the frames skipped
  // count as dropped. Near the piece's end, or when no decoder starts, the
  // old one goes on.
  void catch_up(const PlanPiece& piece, const Frame& late_frame) {
    // The speed now: one set while paused is not the pass's.
    const double speed = player_speed(state_);
    const VideoInfo info = slot_->info;
    const double fps = usable_fps(info.fps);
    const double position = player_position(state_);
    const auto aim = [&](double guess) {
      const double ahead = position + guess * speed;
      return std::ceil((piece.media_start + (ahead - piece.start)) * fps - 1e-6) / fps;
    };
    double file_time = aim(standby_catch_up_guess_);
    if (!standby_would_serve(state_, *piece.source, info, file_time)) file_time = aim(new_catch_up_guess_);
    if (piece.start + (file_time - piece.media_start) >= piece.end() - PIECE_TOLERANCE) return;
    const auto media = media_info(state_, *piece.source);
    if (!media || !media->picture) return;
    std::optional<DecoderSlot> fresh = start_slot(state_, piece, *media, file_time);
    if (!fresh) return;
    state_.counters.count_catch_up();
    // The picture on show is behind already: the next catch-up's stand-by
    // starts now rather than once a frame is shown.
    if (fresh->from_standby) keep_standby(state_, *piece.source, info);
    const auto skipped = std::llround((file_time - late_frame.time) * fps) - 1;
    for (long long frame = 0; frame < skipped; ++frame) state_.counters.count_dropped();
    slot_ = std::move(fresh);
    catch_up_started_ = std::chrono::steady_clock::now();
  }

  // A stand-by aimed at the piece ended without a frame: a new decoder
  // tries the same place. When it gives frames, stand-bys are left alone
  // from then on; when it gives none either, the place had none to give.
  bool restart_without_standby(const PlanPiece& piece) {
    const auto media = media_info(state_, *piece.source);
    if (!media || !media->picture) return false;
    std::optional<DecoderSlot> fresh = open_slot(state_.ffmpeg, piece, *media->picture, slot_->start);
    if (!fresh) return false;
    state_.counters.count_decoder_started();
    slot_ = std::move(fresh);
    standby_retry_ = true;
    return true;
  }

  // The decoder's next frame (`value`), its end (`disconnected`), or
  // `timeout` when the generation changed or the player stops meanwhile.
  ReceiveStatus receive_frame(DecoderSlot& slot, std::uint64_t generation, std::optional<FrameRef>& frame) {
    while (true) {
      const ReceiveStatus status = slot.decoder.receive_for(frame, FRAME_RECEIVE_WAIT);
      if (status != ReceiveStatus::timeout) return status;
      if (!generation_current(state_, generation)) return ReceiveStatus::timeout;
    }
  }

  void prepare_next_piece(const PlaybackSnapshot& snapshot, double due) {
    if (prepared_) return;
    if (snapshot.plan[snapshot.index].end() - due > PREROLL_LEAD) return;
    if (snapshot.index + 1 >= snapshot.plan.size()) return;
    const PlanPiece& next = snapshot.plan[snapshot.index + 1];
    if (!next.source) return;
    const auto info = media_info(state_, *next.source);
    if (!info || !info->picture) return;
    auto decoder = start_video_decoder(state_.ffmpeg, *next.source, *info->picture, next.media_start);
    if (!decoder) return;  // tried again with the next frame
    state_.counters.count_decoder_started();
    prepared_ = PreparedDecoder{next, std::move(*decoder)};
  }

  // Waits until the clock reaches `due`. A paused player presents the first
  // frame of a pass at once (the picture at a new position) and then waits.
  // A frame the clock passed by more than `drop_after` (timeline seconds) is
  // dropped; `late` says by how much.
  FrameFate wait_for_frame(std::uint64_t generation, double due, double drop_after, double& late) {
    std::unique_lock lock(state_.clock_lock);
    while (true) {
      if (state_.generation != generation || state_.stop) return FrameFate::abandon;
      if (!state_.playing) {
        if (first_) {
          return FrameFate::present;
        }
        state_.clock_signal.wait(lock);
        continue;
      }
      const double position = position_locked(state_);
      const double remaining = due - position;
      if (remaining <= 0) {
        late = -remaining;
        return late > drop_after ? FrameFate::drop : FrameFate::present;
      }
      const double wall = std::min(remaining / state_.speed, LONGEST_CLOCK_WAIT);
      state_.clock_signal.wait_for(lock, std::chrono::duration<double>(wall));
    }
  }

  // Presents a frame due at `due`. Its lateness is read from the clock as it
  // goes on screen (negative when it came early; none while paused), apart
  // from the wait that decided to show it, so the counters see what shows.
  void present(FrameRef frame, double due, bool count = true) {
    {
      std::lock_guard lock(state_.latest_lock);
      state_.latest = std::move(frame);
    }
    set_shown(due);
    first_ = false;
    std::optional<double> lateness;
    {
      std::lock_guard lock(state_.clock_lock);
      if (state_.playing && state_.running) lateness = (position_locked(state_) - due) / state_.speed;
    }
    if (count) state_.counters.count_presented(lateness);
    notify_listener(state_, PlayerEvent::frame);
  }

  void end_of_plan(std::uint64_t generation) {
    bool ended = false;
    {
      std::lock_guard lock(state_.clock_lock);
      if (state_.generation == generation) {
        {
          std::lock_guard plan_lock(state_.plan_lock);
          state_.base = plan_length(state_.plan);
        }
        state_.playing = false;
        release_audio_clock_locked(state_);
        state_.ended = true;
        ended = true;
      }
    }
    state_.clock_signal.notify_all();
    if (ended) notify_listener(state_, PlayerEvent::ended);
    std::unique_lock lock(state_.clock_lock);
    state_.clock_signal.wait(lock, [&] { return state_.generation != generation || state_.stop; });
  }

  void set_shown(std::optional<double> time) {
    std::lock_guard lock(state_.shown_lock);
    state_.shown = time;
  }

  std::shared_ptr<PlayerState> owner_;
  PlayerState& state_;
  std::optional<DecoderSlot> slot_;
  std::optional<PreparedDecoder> prepared_;
  bool first_ = true;
  // Frames of the slot before this file time are read on to, not played.
  std::optional<double> skip_before_;
  // The slot's decoder is a new one that tries where a stand-by gave nothing.
  bool standby_retry_ = false;
  // When the decoder now in `slot_` was started to catch up, until its first frame.
  std::optional<std::chrono::steady_clock::time_point> catch_up_started_;
  // How long a catch-up's first frame is expected to take: a stand-by,
  // started ahead, only seeks, where a new FFmpeg starts from nothing, so
  // one slow start on a busy machine doesn't aim the stand-bys after it
  // seconds ahead (the picture then stands still until that frame's time).
  double& catch_up_guess(bool from_standby) {
    return from_standby ? standby_catch_up_guess_ : new_catch_up_guess_;
  }
  double new_catch_up_guess_ = FIRST_CATCH_UP_GUESS;
  double standby_catch_up_guess_ = FIRST_CATCH_UP_GUESS;
};

}  // namespace

void run_playback(std::shared_ptr<PlayerState> state) {
  PlaybackLoop(std::move(state)).run();
}

}  // namespace wq
