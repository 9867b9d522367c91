// The clip pictures job makes the pictures a listing asked for, and none for
// a clip that went or changed its file meanwhile; nothing is left under a
// temporary name.

#include "desktop/clips/clip_pictures_job.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/clips/testing/clip_media.h"
#include "core/renders/clip_picture.h"
#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "desktop/clips/testing/clips_world.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

TEST(ClipPicturesJob, MakesThePicturesOfClipsStillReady) {
  testing::ClipsWorld world;
  const int64_t vod = world.add_file_vod("/talk.mp4", 600);
  std::vector<int64_t> clips;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    const int64_t clip = world.json("add_clip", {{"vodId", vod}, {"start", i}, {"end", i + 1}})["id"];
    const fs::path file = clips_dir(world.paths().root) / (std::to_string(clip) + "-1.mp4");
    testing::make_test_video(file, 1, 320, 180, false);
    world.exec("UPDATE renders SET status = 'ready', file_ext = 'mp4', make = 1 WHERE clip_id = ?1", clip);
    clips.push_back(clip);
    files.push_back(file.string());
  }
  // The second is deleted, the third cut again into another file, the fourth unreadable.
  world.exec("DELETE FROM clips WHERE id = ?1", clips[1]);
  world.exec("UPDATE renders SET make = 2 WHERE clip_id = ?1", clips[2]);
  testing::write_file(files[3], "not a video");

  PictureBatch batch{1, {}};
  for (size_t i = 0; i < clips.size(); ++i) batch.requests.push_back({clips[i], files[i]});
  const std::atomic<bool> stop = false;
  make_clip_pictures(*world.core, batch, stop);
  const fs::path root = world.paths().root;
  EXPECT_TRUE(fs::exists(clip_thumb_path(root, clips[0])));
  for (size_t i = 1; i < clips.size(); ++i) EXPECT_FALSE(fs::exists(clip_thumb_path(root, clips[i]))) << i;
  for (int64_t clip : clips) EXPECT_FALSE(fs::exists(picture_temporary(clip_thumb_path(root, clip))));

  // Without FFmpeg the batch is dropped whole.
  fs::remove(clip_thumb_path(root, clips[0]));
  testing::TempDir empty;
  testing::ScopedEnv path("PATH", empty.path().string());
  make_clip_pictures(*world.core, batch, stop);
  EXPECT_FALSE(fs::exists(clip_thumb_path(root, clips[0])));
}

}  // namespace
}  // namespace wq
