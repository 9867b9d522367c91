#pragma once
// The engine's counters of one player, for tests and benchmarks: video and
// audio decoders started, frames presented and dropped, how late frames were
// presented (the presentation time minus the time the clock made them due),
// and the frames presented before their time with how far ahead they came. Written by
// the player's threads, read by anyone; each update and read is short.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace wq {

struct PlayerFigures {
  // Video decoders put to work at a place: started there, or a stand-by aimed there.
  std::uint64_t decoders_started = 0;
  std::uint64_t standbys_started = 0;  // FFmpegs started ahead to wait as stand-by decoders
  std::uint64_t standbys_aimed = 0;    // of the decoders put to work, the stand-bys
  std::uint64_t catch_ups = 0;  // of the decoders put to work, those started ahead to catch up with the clock
  std::uint64_t audio_decoders_started = 0;
  std::uint64_t frames_presented = 0;
  std::uint64_t frames_dropped = 0;
  // Frames presented while playing before the clock made them due, and
  // their lead in seconds (mean and largest; 0 without any).
  std::uint64_t frames_early = 0;
  double lead_mean = 0;
  double lead_max = 0;
  // Seconds of lateness over the frames presented while playing on time or
  // late; 0 without any.
  double lateness_mean = 0;
  double lateness_p50 = 0;
  double lateness_p99 = 0;
  double lateness_max = 0;
};

class PlayerCounters {
 public:
  void count_decoder_started() { decoders_started_.fetch_add(1, std::memory_order_relaxed); }
  void count_standby_started() { standbys_started_.fetch_add(1, std::memory_order_relaxed); }
  void count_standby_aimed() { standbys_aimed_.fetch_add(1, std::memory_order_relaxed); }
  void count_catch_up() { catch_ups_.fetch_add(1, std::memory_order_relaxed); }
  void count_audio_decoder_started() { audio_decoders_started_.fetch_add(1, std::memory_order_relaxed); }
  void count_dropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }
  // A frame presented; `lateness` in seconds, negative for a frame shown
  // before its time, none for a frame shown while paused (nothing made it due).
  void count_presented(std::optional<double> lateness);

  PlayerFigures figures() const;

 private:
  // Lateness in steps of 0.1 ms up to 200 ms; later frames share the last bucket.
  static constexpr double BUCKET_SECONDS = 1e-4;
  static constexpr std::size_t BUCKETS = 2001;

  std::atomic<std::uint64_t> decoders_started_{0};
  std::atomic<std::uint64_t> standbys_started_{0};
  std::atomic<std::uint64_t> standbys_aimed_{0};
  std::atomic<std::uint64_t> catch_ups_{0};
  std::atomic<std::uint64_t> audio_decoders_started_{0};
  std::atomic<std::uint64_t> presented_{0};
  std::atomic<std::uint64_t> dropped_{0};
  mutable std::mutex lateness_mutex_;
  std::array<std::uint64_t, BUCKETS> buckets_{};
  std::uint64_t late_count_ = 0;
  double late_sum_ = 0;
  double late_max_ = 0;
  std::uint64_t early_count_ = 0;
  double lead_sum_ = 0;
  double lead_max_ = 0;
};

}  // namespace wq
