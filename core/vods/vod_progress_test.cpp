/*
 * Tests how stretches become a VOD's shown state, mostly through one table of cases, and then the
 * status names and range merging that this rests on. Each table row gives stretches, duration and
 * whether segments exist, followed by the expected result; one loop runs them all and prints the
 * row's name on a mismatch. The later tests call parse_status and transcribed_ranges directly, so
 * a fault there can be told from one in the derivation.
 */
#include "core/vods/vod_progress.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

using S = VodStatus;
using T = TranscribedState;
// Used as a stretch's end, it means the stretch runs to the end of the VOD.
const std::optional<double> open_end;

// Builds a stretch with a current model unless the case says otherwise; passing {} for the model
// gives none, which counts as old.
StretchRecord stretch(int64_t id, double start, std::optional<double> end, VodStatus status,
                      std::optional<std::string> model = "parakeet-tdt-0.6b-v3-int8wo",
                      std::optional<double> reached = std::nullopt,
                      std::optional<std::string> error = std::nullopt) {
  StretchRecord record;
  record.id = id;
  record.vod_id = 1;
  record.start = start;
  record.end = end;
  record.status = status;
  // 0.25 differs from the 0.0 and 1.0 that are derived when no stretch is current, so a case shows
  // where its progress came from. These values are exact in binary, so plain equality works.
  record.progress = status == S::done ? 1.0 : 0.25;
  record.reached = reached;
  record.error = std::move(error);
  record.model = std::move(model);
  return record;
}

TEST(VodProgress, DerivationTable) {
  struct Case {
    const char* name;
    std::vector<StretchRecord> stretches;
    // Empty when the VOD's length is unknown; then only a done stretch without an end can give
    // `all`.
    std::optional<double> duration;
    // Without segments there are no words to be outdated, so even the model "tiny" gives false.
    bool has_segments;
    VodStatus status;
    double progress;
    // The id of the stretch expected to be current, empty when none is.
    std::optional<int64_t> current;
    T transcribed;
    // Leaves out the current stretch: two errors give 1, not 2.
    uint64_t waiting;
    bool outdated;
    // Last and defaulted, so only cases that expect an error text spell it out. An error on a
    // stretch that isn't current must not show, as in "paused beats errors".
    std::optional<std::string> error = std::nullopt;
  };
  // The gap cases turn on the half-second limit. With 0 to 100 and 100.4 to 3600 the ranges merge,
  // and 3600 reaches 3600.3 - 0.5 = 3599.8, so all is transcribed. Starting the second at 100.6
  // leaves the first range ending at 100, so only some is, and with nothing open the status is
  // none. In "paused with reached counts" the stretch 0 to 600 has reached 50: that makes some
  // transcribed, and its missing model makes the VOD outdated.
  const Case cases[] = {
      {"no stretches", {}, 3600, false, S::none, 0.0, {}, T::none, 0, false},
      {"done within half a second of both ends",
       {stretch(1, 0.4, 3599.6, S::done)},
       3600,
       true,
       S::done,
       1.0,
       {},
       T::all,
       0,
       false},
      {"done then queued to the end",
       {stretch(1, 0, 100, S::done), stretch(2, 100, open_end, S::queued)},
       3600,
       true,
       S::queued,
       0.25,
       2,
       T::some,
       0,
       false},
      {"downloading beats an older ready",
       {stretch(1, 0, 10, S::ready), stretch(2, 10, 20, S::downloading)},
       3600,
       false,
       S::downloading,
       0.25,
       2,
       T::none,
       1,
       false},
      {"last error is current",
       {stretch(1, 0, 10, S::error, {}, {}, "first"), stretch(2, 10, 20, S::error, {}, {}, "second")},
       3600,
       false,
       S::error,
       0.25,
       2,
       T::none,
       1,
       false,
       "second"},
      {"paused beats errors",
       {stretch(1, 0, 10, S::error, {}, {}, "first"), stretch(2, 10, 20, S::paused),
        stretch(3, 20, 30, S::error)},
       3600,
       false,
       S::paused,
       0.25,
       2,
       T::none,
       2,
       false},
      {"error with empty text keeps it",
       {stretch(1, 0, 10, S::error, {}, {}, "")},
       3600,
       false,
       S::error,
       0.25,
       1,
       T::none,
       0,
       false,
       ""},
      {"unknown duration, open done",
       {stretch(1, 0.3, open_end, S::done)},
       {},
       true,
       S::done,
       1.0,
       {},
       T::all,
       0,
       false},
      {"unknown duration, closed done",
       {stretch(1, 0, 100, S::done)},
       {},
       true,
       S::none,
       0.0,
       {},
       T::some,
       0,
       false},
      {"gap of 0.4 s merges",
       {stretch(1, 0, 100, S::done), stretch(2, 100.4, 3600, S::done)},
       3600.3,
       true,
       S::done,
       1.0,
       {},
       T::all,
       0,
       false},
      {"gap of 0.6 s splits",
       {stretch(1, 0, 100, S::done), stretch(2, 100.6, 3600, S::done)},
       3600.3,
       true,
       S::none,
       0.0,
       {},
       T::some,
       0,
       false},
      {"first range starts late",
       {stretch(1, 0.6, open_end, S::done)},
       3600,
       true,
       S::none,
       0.0,
       {},
       T::some,
       0,
       false},
      {"paused with reached counts",
       {stretch(1, 0, 600, S::paused, {}, 50.0)},
       3600,
       true,
       S::paused,
       0.25,
       1,
       T::some,
       0,
       true},
      {"old model with segments",
       {stretch(1, 0, open_end, S::done, std::nullopt)},
       {},
       true,
       S::done,
       1.0,
       {},
       T::all,
       0,
       true},
      {"old model without segments",
       {stretch(1, 0, open_end, S::done, "tiny")},
       {},
       false,
       S::done,
       1.0,
       {},
       T::all,
       0,
       false},
      {"imported is current",
       {stretch(1, 0, open_end, S::done, "imported")},
       {},
       true,
       S::done,
       1.0,
       {},
       T::all,
       0,
       false},
      {"old model inside a queued request",
       {stretch(1, 0, 100, S::done, "tiny"), stretch(2, 0, 100, S::queued)},
       100,
       true,
       S::queued,
       0.25,
       2,
       T::all,
       0,
       false},
      {"open done only inside an open request",
       {stretch(1, 10, open_end, S::done, "tiny"), stretch(2, 0, 1000, S::queued)},
       {},
       true,
       S::queued,
       0.25,
       2,
       T::some,
       0,
       true},
      {"open request that has not started words",
       {stretch(1, 0, 100, S::queued, std::nullopt, 0.0)},
       100,
       true,
       S::queued,
       0.25,
       1,
       T::none,
       0,
       false},
  };
  for (const Case& c : cases) {
    // The stretches in each case are listed by ascending id, as derive_vod_progress requires.
    const VodProgress got = derive_vod_progress(c.stretches, c.duration, c.has_segments);
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.progress, c.progress) << c.name;
    EXPECT_EQ(got.stretch, c.current) << c.name;
    EXPECT_EQ(got.transcribed, c.transcribed) << c.name;
    EXPECT_EQ(got.waiting, c.waiting) << c.name;
    EXPECT_EQ(got.outdated, c.outdated) << c.name;
    EXPECT_EQ(got.error, c.error) << c.name;
  }
}

TEST(StretchRecord, ParseStatusIsExact) {
  // Matching is case-sensitive, and text that is no status name, the empty string included, reads
  // as error instead of failing.
  EXPECT_EQ(parse_status("Done"), S::error);
  EXPECT_EQ(parse_status("error"), S::error);
  EXPECT_EQ(parse_status("none"), S::none);
  EXPECT_EQ(parse_status(""), S::error);
  // Each of these statuses must survive being written as its name and read back.
  for (S status :
       {S::queued, S::downloading, S::ready, S::transcribing, S::paused, S::done, S::error, S::none})
    EXPECT_EQ(parse_status(status_name(status)), status);
}

TEST(StretchRecord, TranscribedRangesMerge) {
  using Ranges = std::vector<std::pair<double, double>>;
  // The end given to a range whose stretch has none.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(transcribed_ranges({stretch(1, 0, 100, S::done), stretch(2, 100.4, 200, S::done)}),
            (Ranges{{0, 200}}));
  // A gap of 0.6 s keeps two ranges, where 0.4 s above joined them.
  EXPECT_EQ(transcribed_ranges({stretch(1, 0, 100, S::done), stretch(2, 100.6, 200, S::done)}),
            (Ranges{{0, 100}, {100.6, 200}}));
  // Reached is still at the start, so there is no range, not an empty one from 0 to 0.
  EXPECT_EQ(transcribed_ranges({stretch(1, 0, 600, S::queued, {}, 0.0)}), Ranges{});
  // An unfinished stretch counts only as far as it has reached, 50 of its 600 seconds.
  EXPECT_EQ(transcribed_ranges({stretch(1, 0, 600, S::transcribing, {}, 50.0)}), (Ranges{{0, 50}}));
  // The later range comes first in the input, so the result can't depend on input order; the
  // stretch without an end takes in 300 to 400.
  EXPECT_EQ(transcribed_ranges({stretch(2, 300, 400, S::done), stretch(1, 0, open_end, S::done)}),
            (Ranges{{0, inf}}));
  // A done stretch that ends before it starts adds nothing, nor does a queued one with no reached
  // value.
  EXPECT_EQ(transcribed_ranges({stretch(1, 10, 5, S::done), stretch(2, 0, 600, S::queued)}), Ranges{});
}

}  // namespace
}  // namespace wq
