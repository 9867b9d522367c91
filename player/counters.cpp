/*
 * Counts presented frames and sorts their lateness into a histogram, from which percentiles are
 * read without keeping the samples. Plain counts are relaxed atomics; the histogram, sums and
 * maxima change together under `lateness_mutex_`. `figures` loads the atomics before it takes the
 * lock, so with frames still arriving the totals may not match the lateness figures exactly.
 */
#include "player/counters.h"

#include <algorithm>
#include <cmath>

namespace wq {

void PlayerCounters::count_presented(std::optional<double> lateness) {
  presented_.fetch_add(1, std::memory_order_relaxed);
  if (!lateness) return;
  if (*lateness < 0) {
    std::lock_guard lock(lateness_mutex_);
    ++early_count_;
    lead_sum_ -= *lateness;
    lead_max_ = std::max(lead_max_, -*lateness);
    return;
  }
  const double late = *lateness;
  // 0.00105 s falls in bucket 10, which covers 1.0 to 1.1 ms; 0.3 s would be bucket 3000 and is
  // held to the last, 2000.
  const auto bucket = std::min<std::size_t>(static_cast<std::size_t>(late / BUCKET_SECONDS), BUCKETS - 1);
  std::lock_guard lock(lateness_mutex_);
  ++buckets_[bucket];
  ++late_count_;
  late_sum_ += late;
  late_max_ = std::max(late_max_, late);
}

PlayerFigures PlayerCounters::figures() const {
  PlayerFigures figures{.decoders_started = decoders_started_.load(std::memory_order_relaxed),
                        .standbys_started = standbys_started_.load(std::memory_order_relaxed),
                        .standbys_aimed = standbys_aimed_.load(std::memory_order_relaxed),
                        .catch_ups = catch_ups_.load(std::memory_order_relaxed),
                        .audio_decoders_started = audio_decoders_started_.load(std::memory_order_relaxed),
                        .frames_presented = presented_.load(std::memory_order_relaxed),
                        .frames_dropped = dropped_.load(std::memory_order_relaxed)};
  std::lock_guard lock(lateness_mutex_);
  figures.frames_early = early_count_;
  if (early_count_ > 0) {
    figures.lead_mean = lead_sum_ / static_cast<double>(early_count_);
    figures.lead_max = lead_max_;
  }
  // Leaves the lateness figures at 0 and avoids dividing by a count of 0.
  if (late_count_ == 0) return figures;
  figures.lateness_mean = late_sum_ / static_cast<double>(late_count_);
  figures.lateness_max = late_max_;
  // The upper edge of the bucket holding the wanted sample, never past the maximum.
  const auto percentile = [&](double fraction) {
    // The wanted sample's place in rising order, from 1: of 100 late frames the 0.99 percentile is
    // the 99th.
    const auto rank = static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(late_count_)));
    std::uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < BUCKETS; ++bucket) {
      seen += buckets_[bucket];
      // A rank of at least 1 keeps empty buckets at the front from matching while `seen` is 0.
      if (seen >= std::max<std::uint64_t>(rank, 1))
        return std::min(static_cast<double>(bucket + 1) * BUCKET_SECONDS, late_max_);
    }
    return late_max_;
  };
  figures.lateness_p50 = percentile(0.5);
  figures.lateness_p99 = percentile(0.99);
  return figures;
}

}  // namespace wq
