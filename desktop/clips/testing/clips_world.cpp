/*
 * Sets up a temporary library with the clip, view and mark commands on it, and drives them as a
 * caller would. A call goes by name through a dispatcher to the registered command, which finds
 * the managed core and clips state, and its answer comes back as text. The helpers that touch the
 * database take the write lock themselves, so tests call them without holding it. Job threads run
 * only after start_jobs, and the destructor ends them.
 */
#include "desktop/clips/testing/clips_world.h"

#include <gtest/gtest.h>

#include "core/clips/clip_rows.h"
#include "core/store/paths.h"
#include "core/vods/vod_info.h"
#include "core/vods/vod_rows.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/clips/clip_pictures_job.h"
#include "desktop/clips/clips_job.h"
#include "desktop/commands/testing/answer_of.h"

namespace wq::testing {

// The folders are made before the library is opened in them, three times for the core's three
// connections. A failure to make them marks the test as failed but doesn't stop the constructor.
ClipsWorld::ClipsWorld() {
  if (auto made = create_library_dirs(library.paths); !made) ADD_FAILURE() << made.error().text();
  core = std::make_shared<CoreState>(library.paths, open_test_library(library.paths),
                                     open_test_library(library.paths), open_test_library(library.paths));
  clips = std::make_shared<ClipsState>();
  // Commands look their state up by type, so both have to be managed before the first call.
  state.manage(core);
  state.manage(clips);
  register_clip_adding_commands(registry);
  register_clip_listing_commands(registry);
  register_clip_changing_commands(registry);
  register_clip_handout_commands(registry);
  register_view_commands(registry);
  register_mark_commands(registry);
}

// The queues are closed before the join, which waits for both loops to return and would otherwise
// never end. A thread that is still joinable when destroyed ends the whole program, so the join
// can't be left out.
ClipsWorld::~ClipsWorld() {
  core->jobs.clips.close();
  clips->pictures.close();
  for (std::thread& thread : threads_) thread.join();
}

// No JSON text begins with "!", so the prefix can't be confused with an answer.
std::string ClipsWorld::call(const std::string& name, nlohmann::json args) {
  CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, &hooks});
  Answer answer = dispatched_answer(dispatcher, name, std::move(args));
  if (answer.kind == Answer::Kind::error) return "! " + answer.bytes;
  return answer.value.dump();
}

// A failure gives null after marking the test, as the sentence wouldn't parse.
nlohmann::json ClipsWorld::json(const std::string& name, nlohmann::json args) {
  const std::string answer = call(name, std::move(args));
  EXPECT_FALSE(answer.starts_with("! ")) << name << ": " << answer;
  if (answer.starts_with("! ")) return nullptr;
  return nlohmann::json::parse(answer);
}

// The path serves as platform id, address and source path. The duration is taken as given; the
// file isn't opened here.
int64_t ClipsWorld::add_file_vod(const std::filesystem::path& file, double duration, const std::string& title) {
  VodInfo info;
  info.platform = "local";
  info.platform_id = file.string();
  info.url = file.string();
  info.title = title;
  info.duration = duration;
  std::lock_guard lock(core->library.mutex);
  auto id = insert_vod(info, db());
  EXPECT_TRUE(id) << id.error().text();
  if (!id) return 0;
  auto set = db().conn.run("UPDATE vods SET source_path = ?2 WHERE id = ?1", *id, file.string());
  EXPECT_TRUE(set) << set.error().text();
  return *id;
}

int64_t ClipsWorld::whole_of(int64_t vod) {
  return scalar("SELECT id FROM clips WHERE whole_of = ?1", vod);
}

// A clip that doesn't exist is an empty result, not a test failure; only a failed read is.
std::optional<ClipRecord> ClipsWorld::clip(int64_t id) {
  std::lock_guard lock(core->library.mutex);
  auto found = get_clip(db(), id);
  EXPECT_TRUE(found);
  return found ? *found : std::nullopt;
}

// Each call adds another pair of threads, so a test calls it once. They use this object, which is
// why the destructor waits for them.
void ClipsWorld::start_jobs() {
  threads_.emplace_back([this] { ClipsJob(*core, events, nullptr).run(); });
  threads_.emplace_back([this] { run_clip_pictures_job(*core, *clips); });
}

// The condition is tested before the deadline, so one that already holds returns at once, even
// with a limit of zero.
bool ClipsWorld::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// On a timeout the test fails and the record from the last poll is returned.
std::optional<ClipRecord> ClipsWorld::settled(int64_t id, std::chrono::milliseconds limit) {
  std::optional<ClipRecord> now;
  const bool done = wait_until(
      [&] {
        now = clip(id);
        // Settled once the job is done with it, not merely ready for a moment.
        return now && (now->status == RenderStatus::ready || now->status == RenderStatus::error) &&
               core->jobs.clips.snapshot().first != id;
      },
      limit);
  EXPECT_TRUE(done) << "clip " << id << " never settled";
  return now;
}

// A "clip" event carries a record with an id, a "clip-removed" event the bare id, so the two are
// matched differently.
std::vector<std::string> ClipsWorld::clip_events(int64_t id) {
  std::vector<std::string> names;
  for (const auto& event : events.events()) {
    if (event.name == "clip" && event.payload["id"] == id)
      names.push_back("clip:" + event.payload["status"].get<std::string>());
    else if (event.name == "clip-removed" && event.payload == id)
      names.push_back("clip-removed");
  }
  return names;
}

}  // namespace wq::testing
