// A dragged clip file's answers: its type by extension, its state taken from
// the drag's shared list, and the clips job's progress on a file being made.

#include "desktop/drag_source/dragged_clip_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "desktop/app_core/core_state.h"

namespace wq {
namespace {

// Only the part after the last dot counts, as "a.b.m4a" shows. A name that is nothing but an
// extension, or that ends in its dot, gets the general type.
TEST(DraggedClipFileTest, TypeIdentifierFollowsTheExtensionInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"clip.MP4", "public.mpeg-4"},
      {"a.b.m4a", "public.mpeg-4-audio"},
      {"take.Mov", "com.apple.quicktime-movie"},
      {"voice.wav", "com.microsoft.waveform-audio"},
      {"clip.webm", "public.data"},
      {".mp4", "public.data"},
      {"..", "public.data"},
      {"clip", "public.data"},
      {"clip.", "public.data"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(uniform_type_of(name), type) << name;
}

// The shared list has one entry of each kind, and the items differ only in position, clip and
// whether the clips job makes them. The checks on position 1 build on one another, from an empty
// board to a started job to one at 1.25, so their order matters.
TEST(DraggedClipFileTest, StateComesFromTheDragsListWithTheClipsJobsProgress) {
  auto states = std::make_shared<const DragStates>([] {
    return std::vector<DraggedFileStatus>{DragFileMade{"/tmp/a.mp4"}, DragFileNotMadeYet{},
                                          DragFileFailed{"It broke."}, DraggedFileGone{}};
  });
  int starts = 0;
  auto start = std::make_shared<const DragStartMaking>([&] { ++starts; });
  auto jobs = std::make_shared<JobBoard>();
  // Clip 7 is the one the job is started with below, so each check names only what it changes.
  auto item = [&](std::size_t position, bool by_clips_job = true, int64_t clip = 7) {
    return DraggedClipFile({by_clips_job, clip, "clip.mp4", position}, states, start, jobs);
  };

  EXPECT_EQ(item(0).state(), DragFileState(DragFileMade{"/tmp/a.mp4"}));
  EXPECT_EQ(item(2).state(), DragFileState(DragFileFailed{"It broke."}));
  EXPECT_EQ(item(3).state(), DragFileState(DragFileFailed{"That clip is gone."}));
  EXPECT_EQ(item(4).state(), DragFileState(DragFileFailed{"That clip is gone."})) << "past the list's end";

  // The comparison covers the progress field, so this matches only while no progress is known.
  const DragFileState unknown = DragFileNotMadeYet{};
  EXPECT_EQ(item(1).state(), unknown) << "the clips job has not started";
  JobBoard::started(jobs->clips_and_renders, 7);
  EXPECT_EQ(item(1).state(), unknown) << "started, no progress yet";
  jobs->progress(jobs->clips_and_renders, 7, 1.25);
  EXPECT_EQ(item(1).state(), DragFileState(DragFileNotMadeYet{1.25})) << "the job's figure, unclamped";
  // The slot still holds clip 7 at 1.25, so here and in the next check the missing progress comes
  // from the item's own conditions, not from an idle board.
  EXPECT_EQ(item(1, false).state(), unknown) << "a file the clips job does not make";
  EXPECT_EQ(item(1, true, 8).state(), unknown) << "the slot holds another clip";

  DraggedClipFile file = item(1);
  EXPECT_EQ(file.name(), "clip.mp4");
  file.start_making();
  EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace wq
