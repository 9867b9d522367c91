// The states a drag of clips gives the drag source, on a real library with
// clips the clips job made: a made clip is offered as a hard link under its
// hand-out name in its folder; where no link can be made, as the render
// itself, noted as handed out for good, and never as a copy made while the
// receiver (and the window) waits.

#include "desktop/drag_source/clip_drag_states.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/clips/testing/clip_media.h"
#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "desktop/clips/testing/clips_world.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class ClipDragStatesTest : public ::testing::Test {
 protected:
  ClipDragStatesTest() {
    const fs::path video = world.paths().root / "media" / "talk.mp4";
    testing::make_test_video(video, 4, 320, 180);
    vod = world.add_file_vod(video, 4);
    world.start_jobs();
  }

  int64_t made_clip(double start, double end) {
    const int64_t id = world.json("add_clip", {{"vodId", vod}, {"start", start}, {"end", end}})["id"];
    const auto made = world.settled(id);
    EXPECT_EQ(made->status, RenderStatus::ready) << made->error.value_or("");
    return id;
  }
  int64_t level(int64_t clip) {
    return world.scalar("SELECT handed_out FROM renders WHERE clip_id = ?1", clip);
  }

  testing::ClipsWorld world;
  int64_t vod = 0;
};

TEST_F(ClipDragStatesTest, AMadeClipIsHandedOutAsALinkInItsFolder) {
  const int64_t clip = made_clip(1, 2);
  const fs::path render = *world.clip(clip)->file_path;
  const auto states = clip_drag_states(*world.core, {{clip, "Talk 1.mp4"}, {0, "Gone.mp4"}});
  ASSERT_EQ(states.size(), 2u);
  const fs::path handed = clip_dir(world.paths().root, clip) / "Talk 1.mp4";
  EXPECT_EQ(states[0], DraggedFileStatus(DragFileMade{handed.string()}));
  EXPECT_EQ(states[1], DraggedFileStatus(DragFileFailed{"That clip is gone."}));
  struct stat linked {
  }, own{};
  ASSERT_EQ(::stat(handed.c_str(), &linked), 0);
  ASSERT_EQ(::stat(render.c_str(), &own), 0);
  EXPECT_EQ(linked.st_ino, own.st_ino);
  EXPECT_EQ(level(clip), 0) << "only a delivered drag raises it";
}

TEST_F(ClipDragStatesTest, WhereNoLinkCanBeMadeTheRenderItselfIsOfferedForGood) {
  const int64_t clip = made_clip(1, 2);
  const fs::path render = *world.clip(clip)->file_path;
  // The clip's folder on another file system, as on a volume without hard
  // links: a link to the render can't be made there.
  char name[] = "/dev/shm/wq-clip-folder-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  struct Removed {
    fs::path path;
    ~Removed() { fs::remove_all(path); }
  } elsewhere{name};
  struct stat shm {
  }, library{};
  ASSERT_EQ(::stat(elsewhere.path.c_str(), &shm), 0);
  ASSERT_EQ(::stat(render.c_str(), &library), 0);
  if (shm.st_dev == library.st_dev) GTEST_SKIP() << "/dev/shm is on the library's file system";
  fs::create_directories(clips_dir(world.paths().root));
  fs::create_directory_symlink(elsewhere.path, clip_dir(world.paths().root, clip));

  ::testing::internal::CaptureStderr();
  const auto states = clip_drag_states(*world.core, {{clip, "Talk 1.mp4"}});
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0], DraggedFileStatus(DragFileMade{render.string()}));
  EXPECT_TRUE(fs::is_empty(elsewhere.path)) << "no copy of the render";
  EXPECT_EQ(level(clip), 2);
  EXPECT_NE(said.find("clip " + std::to_string(clip) + ": handing out its file as Talk 1.mp4: "),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace wq
