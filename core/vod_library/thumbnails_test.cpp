/*
 * Tests the picture rules from the inside out: first bytes and file names, then what
 * make_vod_thumb records without a download, then pictures taken from a storyboard, and last whole
 * downloads from a loopback server. The tests build a fresh RowLibrary, put links or paths
 * straight into its rows with SQL, run the code and read `thumb` back. They tell null, meaning to
 * be tried again, from "", meaning given up, so the expected values keep the two apart.
 */
#include "core/vod_library/thumbnails.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/base/unix_time.h"
#include "core/fetch/web_link.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/paths.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/recording_events.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;

TEST(Thumbnails, PicturesAreToldByTheirFirstBytes) {
  // The near misses matter most: a RIFF file that is WAVE and not WEBP, and a JPEG start one byte
  // short. "1234" fills the RIFF size field, which the check skips.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {"\xFF\xD8\xFF\xE0", "jpg"},    {std::string("\x89PNG\r\n", 6), "png"},
      {"RIFF1234WEBPVP8 ", "webp"},   {"GIF89a", "gif"},
      {"RIFF1234WAVE", std::nullopt}, {"\xFF\xD8", std::nullopt},
      {"<html>", std::nullopt},       {"", std::nullopt}};
  for (const auto& [bytes, extension] : cases) EXPECT_EQ(sniff_image_extension(bytes), extension) << bytes;
}

TEST(Thumbnails, NamesAndDeletingAVodsPictures) {
  for (const char* name : {"17-123.jpg", "17.png", "1-2.webp", "3.gif"})
    EXPECT_TRUE(is_thumbnail_name(name)) << name;
  // Each name breaks the rule in its own way, among them a third number, capitals, a second
  // extension, a folder, an empty id and an empty stamp.
  for (const char* name :
       {"17-1-2.jpg", "17.JPG", "17.jpg.part", "a/17.jpg", "-1.jpg", "17-.png", ".jpg", "x.png"})
    EXPECT_FALSE(is_thumbnail_name(name)) << name;

  testing::RowLibrary library;
  const fs::path folder = thumb_path(library.db().paths.root, "");
  fs::create_directories(folder);
  // Each file holds its own name, so the read further down can tell that it got the right one.
  for (const char* name : {"17-123.jpg", "17.png", "170-1.jpg", "17-123.part"})
    std::ofstream(folder / name) << name;
  // 170-1.jpg guards against matching the id as a mere prefix, and 17-123.part against deleting
  // files that aren't named as thumbnails.
  delete_vod_thumbs(folder, 17);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  // Directory order is unspecified. "17-123.part" sorts first because "-" comes before "0".
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"17-123.part", "170-1.jpg"}));

  EXPECT_EQ(*read_thumbnail(library.db().paths.root, "170-1.jpg"), "170-1.jpg");
  // The first name is refused before the disk is touched; "9.jpg" passes the name rule and fails
  // when it is opened.
  EXPECT_EQ(read_thumbnail(library.db().paths.root, "../x.jpg").error().text(), "Not a thumbnail.");
  EXPECT_TRUE(
      read_thumbnail(library.db().paths.root, "9.jpg").error().text().ends_with("it isn't there"));
}

TEST(Thumbnails, GivingUpIsRecordedAndAPassingFailureOnlyWhenTheVodIsOld) {
  testing::RowLibrary library;
  std::mutex lock;
  const LibraryHandle handle{lock, library.db()};
  HttpAgent agent;
  // Adds a VOD with the given link and age, runs make_vod_thumb and answers the recorded `thumb`.
  // The row count in the name keeps the VODs apart.
  auto thumb_after = [&](const std::optional<std::string>& url, int64_t age) {
    const int64_t id = library.add_vod("v" + std::to_string(library.scalar("SELECT count(*) FROM vods")));
    library.exec("UPDATE vods SET thumbnail = ?2, added_at = ?3 WHERE id = ?1", id, url,
                 unix_now_seconds() - age);
    int sent = 0;
    make_vod_thumb(handle, agent, id, [&](LibraryDb&) { ++sent; });
    const auto thumb = get_vod(library.db(), id)->value().thumb;
    // `stored` must run once when something was recorded, "" included, and not at all when `thumb`
    // stayed null.
    EXPECT_EQ(sent, thumb ? 1 : 0);
    return thumb;
  };
  EXPECT_EQ(thumb_after(std::nullopt, 0), "");
  EXPECT_EQ(thumb_after("", 0), "");
  // A picture on this computer is never fetched.
  EXPECT_EQ(thumb_after("https://127.0.0.1/x.jpg", 0), "");
  // Not a link: tried again while the VOD is young.
  EXPECT_EQ(thumb_after("pictures/x.jpg", 60), std::nullopt);
  // One second past the limit, the same failure that left null above is recorded as "".
  EXPECT_EQ(thumb_after("pictures/x.jpg", kPictureRetrySeconds + 1), "");

  // A VOD of a local file waits for its storyboard.
  const int64_t local = library.add_vod("local");
  library.exec("UPDATE vods SET source_path = '/x.mp4' WHERE id = ?1", local);
  // No queue_storyboard is passed, so this also covers the empty default, which must be skipped
  // and not called.
  make_vod_thumb(handle, agent, local, [](LibraryDb&) {});
  EXPECT_EQ(get_vod(library.db(), local)->value().thumb, std::nullopt);

  auto missing = vods_missing_thumbs(handle);
  ASSERT_TRUE(missing);
  // Of the six VODs four hold "", which counts as usable though there is no file.
  EXPECT_EQ(missing->size(), 2u);  // the young one and the local one
}

// A VOD of a file on this computer takes its picture from its storyboard:
// the slot an eighth of the way in, once it has one.
TEST(Thumbnails, AFileOfItsOwnTakesItsPictureFromItsStoryboard) {
  testing::RowLibrary library;
  std::mutex lock;
  const LibraryHandle handle{lock, library.db()};
  HttpAgent agent;
  const fs::path root = library.paths().root;
  const int64_t id = library.add_vod("local");
  // The row has both a local path and a link, to show that the path wins and nothing is fetched.
  library.exec(
      "UPDATE vods SET source_path = '/x.mp4', thumbnail = 'https://example.com/x.jpg' WHERE id = ?1", id);
  int queued = 0;
  make_vod_thumb(
      handle, agent, id, [](LibraryDb&) {}, [&] { ++queued; });
  EXPECT_EQ(queued, 1);
  EXPECT_EQ(get_vod(library.db(), id)->value().thumb, std::nullopt);

  const fs::path board = root / "storyboards" / "x.sb";
  // With 20 slots, 20 / 8 picks slot 2, the one the appends below fill.
  auto index = start_storyboard(board, StoryboardHeader{{"/x.mp4", 1, 1}, 160, 90, 2.0, 20, 40.0});
  ASSERT_TRUE(index);
  auto writer = StoryboardWriter::resume(board, index->next_record);
  ASSERT_TRUE(writer);
  // An old picture of the same VOD, there to be replaced by the save that succeeds.
  testing::write_file(thumb_path(root, std::to_string(id) + "-5.jpg"), "old");
  EXPECT_EQ(save_storyboard_thumb(root, id, *index), std::nullopt);  // slot 2 not built
  // The NaN time marks a slot that was built but got no picture.
  ASSERT_TRUE(writer->append(*index, 2, std::numeric_limits<double>::quiet_NaN(), ""));
  EXPECT_EQ(save_storyboard_thumb(root, id, *index), std::nullopt);  // built without a picture
  // Puts the slot back to its default, so that it can be filled again, this time with a picture.
  index->slot_table[2] = {};
  // These bytes only begin like a JPEG. They are accepted because save_storyboard_thumb copies the
  // frame without decoding it, unlike a download.
  ASSERT_TRUE(writer->append(*index, 2, 4.0, "\xFF\xD8 picture"));
  const auto saved = save_storyboard_thumb(root, id, *index);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(is_thumbnail_name(*saved) && saved->starts_with(std::to_string(id) + "-"));
  EXPECT_EQ(read_thumbnail(root, *saved).value_or(""), "\xFF\xD8 picture");
  EXPECT_FALSE(fs::exists(thumb_path(root, std::to_string(id) + "-5.jpg")));
}

// A site's pictures served from a loopback server under a made-up public
// name that only the test's resolver knows, fetched through an agent whose
// rule allows this computer besides the public addresses. Everything else
// is the product's own path: the pinned connection, the size limit, the
// first bytes, the decode and the naming.
class SitePictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_name_resolver([](const std::string& host) -> std::optional<std::vector<IpAddress>> {
      if (host == "pictures.example.net") return std::vector{IpAddress::v4_of(127, 0, 0, 1)};
      // One address the fixture's agent allows and one it refuses: a single refused address must
      // rule out the whole host, or the fetch would go through on the first.
      if (host == "sneaky.example.net")
        return std::vector{IpAddress::v4_of(127, 0, 0, 1), IpAddress::v4_of(10, 1, 2, 3)};
      return std::nullopt;
    });
  }
  // The resolver is set through a free function and would outlast this fixture, so it is cleared
  // after each test.
  void TearDown() override { set_name_resolver({}); }

  // The server's port is known only once it runs, so links are put together here.
  std::string link(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(server.port()) + path;
  }
  // FFmpeg draws one 64x36 test frame and picks the encoder by the name's extension. The file lies
  // beside the library's root, not in it, so it can't be mistaken for a stored picture.
  std::string picture(const std::string& name) {
    const fs::path file = testing::make_media(library.paths().root.parent_path() / name,
                                              {"-f", "lavfi", "-i", "testsrc=s=64x36", "-frames:v", "1"});
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The VOD's `thumb` after a fetch of `url`, with the `vod` events sent.
  std::optional<std::string> thumb_after(const std::string& url, int64_t& id) {
    id = library.add_vod("v" + std::to_string(library.scalar("SELECT count(*) FROM vods")));
    library.exec("UPDATE vods SET thumbnail = ?2 WHERE id = ?1", id, url);
    // Sends the event as the callback make_vod_thumb runs after recording, so a test can check it
    // against the stored row. `id` goes back to the caller, who needs it to check names.
    make_vod_thumb(handle, agent, id, [&](LibraryDb& db) { (void)notify_vod(db, events, id); });
    return get_vod(library.db(), id)->value().thumb;
  }
  std::vector<std::string> files_of(int64_t id) const {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(thumb_path(library.paths().root, ""), error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      // Matches by id and not by is_thumbnail_name, so a ".part" file left behind shows up too.
      // The "-" or "." after the id keeps VOD 1 from taking in the files of VOD 10.
      if (name.starts_with(std::to_string(id) + "-") || name.starts_with(std::to_string(id) + "."))
        names.push_back(name);
    }
    return names;
  }

  testing::FixtureHttpServer server;
  testing::RowLibrary library;
  std::mutex lock;
  // Declared after `lock` and `library` because it is built from both, and members are initialized
  // in order of declaration.
  const LibraryHandle handle{lock, library.db()};
  testing::RecordingEvents events;
  HttpAgent agent{[] {
    HttpAgentSettings settings;
    settings.address_allowed = [](const IpAddress& address) {
      return is_public_address(address) || address == IpAddress::v4_of(127, 0, 0, 1);
    };
    return settings;
  }()};
};

TEST_F(SitePictureTest, AGoodPictureIsDecodedAndKeptUnderANameOfOurOwn) {
  const std::string jpeg = picture("shot.jpg");
  const std::string png = picture("shot.png");
  // The JPEG has a path without an extension and the PNG one ending in ".jpg", so a type taken
  // from the link would give the wrong name.
  server.route("/shot", FixtureResponse::text(jpeg));
  server.route("/shot.jpg", FixtureResponse::text(png));  // the link's name says nothing
  server.route("/moved", FixtureResponse::redirect(link("pictures.example.net", "/shot")));
  struct Case {
    std::string path;
    std::string extension;
    // A reference to `jpeg` or `png` above, which outlive the cases.
    const std::string& bytes;
  };
  const std::vector<Case> cases = {
      {"/shot", ".jpg", jpeg}, {"/shot.jpg", ".png", png}, {"/moved", ".jpg", jpeg}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Events pile up over the loop, so each round checks that exactly one was added.
    const size_t before = events.events().size();
    int64_t id = 0;
    const auto thumb = thumb_after(link("pictures.example.net", c.path), id);
    ASSERT_TRUE(thumb && thumb->starts_with(std::to_string(id) + "-") && thumb->ends_with(c.extension))
        << thumb.value_or("(none)");
    EXPECT_TRUE(is_thumbnail_name(*thumb));
    // The stored file equals the served bytes: the decode is a test, not a conversion.
    EXPECT_EQ(read_thumbnail(library.paths().root, *thumb).value_or(""), c.bytes);
    // Exactly one file also means that the ".part" file was renamed and not copied.
    EXPECT_EQ(files_of(id), std::vector<std::string>{*thumb});
    const auto sent = events.events();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().name, "vod");
    EXPECT_EQ(sent.back().payload["id"], id);
    EXPECT_EQ(sent.back().payload["thumb"], *thumb);
  }

  // A new picture replaces the VOD's old one.
  int64_t id = 0;
  const auto first = thumb_after(link("pictures.example.net", "/shot"), id);
  ASSERT_TRUE(first);
  // Same VOD, now with a link to the PNG; the different extension shows which of the two pictures
  // is left.
  library.exec("UPDATE vods SET thumb = NULL, thumbnail = ?2 WHERE id = ?1", id,
               link("pictures.example.net", "/shot.jpg"));
  make_vod_thumb(handle, agent, id, [](LibraryDb&) {});
  const auto second = get_vod(library.db(), id)->value().thumb;
  ASSERT_TRUE(second && second->ends_with(".png"));
  EXPECT_EQ(files_of(id), std::vector<std::string>{*second});
}

TEST_F(SitePictureTest, ARefusedHopOrABadPictureKeepsNothingAndGivesUp) {
  const std::string jpeg = picture("shot.jpg");
  std::string too_big = jpeg;
  // Still begins as a JPEG and is one byte over the limit, so the size alone can refuse it.
  too_big.resize(kMaxPictureBytes + 1, '\0');
  std::string broken_png = picture("shot.png");
  // 40 bytes keep the PNG signature, so the picture passes the first-bytes check and fails in
  // FFmpeg. Its ".part" file has been written by then and must be gone afterwards.
  broken_png.resize(40);
  server.route("/shot", FixtureResponse::text(jpeg));
  server.route("/too-big", FixtureResponse::text(too_big));
  server.route("/page", FixtureResponse::text("<html><img src=shot></html>"));
  server.route("/broken", FixtureResponse::text(broken_png));
  server.route("/to-sneaky", FixtureResponse::redirect(link("sneaky.example.net", "/shot")));
  // Here the redirect names a private address outright, with no host name to look up.
  server.route("/to-private", FixtureResponse::redirect("http://192.168.1.1/shot"));
  for (const char* path : {"/too-big", "/page", "/broken", "/to-sneaky", "/to-private"}) {
    SCOPED_TRACE(path);
    int64_t id = 0;
    EXPECT_EQ(thumb_after(link("pictures.example.net", path), id), "");
    EXPECT_EQ(files_of(id), std::vector<std::string>{});
  }
  // The sneaky host's first address is this very server, which would have answered /shot. No such
  // request shows that the hop was refused before connecting, not after.
  for (const auto& request : server.requests()) EXPECT_NE(request.path, "/shot");

  // The product's own agent never fetches from this computer, whatever the
  // name.
  const int64_t id = library.add_vod("product");
  library.exec("UPDATE vods SET thumbnail = ?2 WHERE id = ?1", id, link("pictures.example.net", "/shot"));
  // The same link works with the fixture's agent, so the refusal comes from picture_agent's own
  // address rule.
  make_vod_thumb(handle, picture_agent(), id, [](LibraryDb&) {});
  EXPECT_EQ(get_vod(library.db(), id)->value().thumb, "");
  for (const auto& request : server.requests()) EXPECT_NE(request.path, "/shot");
}

}  // namespace
}  // namespace wq
