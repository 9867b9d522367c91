/*
 * Gives a VOD its picture, either downloaded from its thumbnail link or copied out of a storyboard
 * slot, and keeps the picture files in step with the `thumb` column. make_vod_thumb reads the row
 * under the library lock, fetches with the lock released, then takes it again to record the
 * result. A download passes through memory, a type check by its first bytes, a ".part" file and a
 * trial decode before a rename gives it its final name. The name rule in is_thumbnail_name ties
 * the rest together: deleting, sweeping and reading act on names that pass it.
 */
#include "core/vod_library/thumbnails.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/base/decimal.h"
#include "core/base/file_ops.h"
#include "core/base/unix_time.h"
#include "core/fetch/pinned_request.h"
#include "core/fetch/web_link.h"
#include "core/library_files/library_tidy.h"
#include "core/media/ffmpeg_probe.h"
#include "core/process/run_tool.h"
#include "core/process/tool_command.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

bool digits(std::string_view text) {
  // An empty run is refused, which is what makes "-1.jpg" and "17-.png" fail the name rule.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// What make_vod_thumb records follows from this: `made` stores the file name, `give_up` stores "",
// and `passing` stores nothing until the VOD is older than kPictureRetrySeconds, when it too
// stores "".
enum class Outcome { made, give_up, passing };

struct Fetched {
  Outcome outcome = Outcome::passing;
  std::string name;  // for `made`
};

// FFmpeg decodes the picture as the image type its first bytes tell.
bool picture_decodes(const fs::path& ffmpeg, const fs::path& file, std::string_view extension) {
  // The demuxer is named outright, not left to FFmpeg's own guess; the last branch is for "gif",
  // the one other type sniff_image_extension answers.
  const std::string format = extension == "jpg"    ? "jpeg_pipe"
                             : extension == "png"  ? "png_pipe"
                             : extension == "webp" ? "webp_pipe"
                                                   : "gif";
  // FFmpeg's decoder for JPEG is called mjpeg; for the other three types the decoder has the
  // extension's name.
  const std::string codec = extension == "jpg" ? "mjpeg" : std::string(extension);
  ToolCommand command = tool_command(ffmpeg);
  // The whitelists hold FFmpeg to this one demuxer, this one decoder and local files. One frame
  // goes to the null output, so the exit status is the whole result and no file is written.
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error", "-format_whitelist", format,
                "-codec_whitelist", codec, "-protocol_whitelist", "file", "-f", format, "-i", file.string(),
                "-frames:v", "1", "-f", "null", "-"});
  auto run = run_tool(std::move(command));
  return run && run->success();
}

// Makes the thumbs folder and deletes the VOD's old pictures; the new
// picture's name, "<id>-<Unix time in ms>.<extension>".
std::optional<std::string> make_room_for_picture(const fs::path& root, int64_t vod_id,
                                                 std::string_view extension) {
  const fs::path folder = thumb_path(root, "");
  if (!real_file_ops().create_directories(folder)) return std::nullopt;
  delete_vod_thumbs(folder, vod_id);
  // Clamped at 0 because a clock set before 1970 would add a second dash, and is_thumbnail_name
  // refuses a name such as "17--5.jpg". VOD 17 at 123 ms gets "17-123.jpg".
  const auto stamp = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
  return std::to_string(vod_id) + "-" + std::to_string(stamp) + "." + std::string(extension);
}

Fetched fetch_picture(HttpAgent& agent, const fs::path& root, int64_t vod_id, const std::string& url) {
  const std::atomic<bool> never{false};
  auto response = start_pinned_get(agent, url, never);
  if (!response) {
    // A link or redirect hop to a place that isn't public, or a refusal of
    // the site (4xx), is for good; anything else may pass.
    if (response.error().is_not_public()) return {Outcome::give_up, {}};
    const std::string text = response.error().text();
    // Matches the wording of the error text, so "the server answered 404" gives up while a 5xx
    // answer or a timeout is passing. If that wording changes, refusals turn into passing failures
    // and are tried again.
    const auto at = text.find("the server answered 4");
    return {at != std::string::npos ? Outcome::give_up : Outcome::passing, {}};
  }
  std::string body;
  char buffer[65536];
  // The size is tested before each read, so the body can exceed the limit by at most one buffer.
  // At exactly 8 MiB one more read is made: an end there means the picture fits, and any further
  // byte makes it too big.
  while (body.size() <= kMaxPictureBytes) {
    auto got = read_download_chunk(response->body, buffer);
    // A connection lost midway says nothing about the picture itself, so it may be tried again.
    if (!got) return {Outcome::passing, {}};
    if (*got == 0) break;
    body.append(buffer, *got);
  }
  const auto extension = sniff_image_extension(body);
  if (!extension || body.size() > kMaxPictureBytes) return {Outcome::give_up, {}};

  const auto name = make_room_for_picture(root, vod_id, *extension);
  if (!name) return {Outcome::passing, {}};
  // The ".part" ending fails is_thumbnail_name, so read_thumbnail won't serve the picture before
  // it has been decoded. For "17-123.jpg" the file is "17-123.part".
  const fs::path part = thumb_path(root, fs::path(*name).stem().string() + ".part");
  if (!real_file_ops().write_synced(part, body, false)) return {Outcome::passing, {}};
  const auto ffmpeg = locate_ffmpeg(bin_dir(root));
  // Without FFmpeg the picture can't be judged, so this doesn't count against it.
  if (!ffmpeg) return {Outcome::passing, {}};
  if (!picture_decodes(*ffmpeg, part, *extension)) {
    real_file_ops().remove_file(part);
    return {Outcome::give_up, {}};
  }
  // Both names are in the same folder, so the final name appears in one step with the whole
  // picture behind it.
  if (!real_file_ops().rename(part, thumb_path(root, *name))) return {Outcome::passing, {}};
  return {Outcome::made, *name};
}

}  // namespace

std::optional<std::string_view> sniff_image_extension(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (bytes.starts_with("\x89PNG")) return "png";
  // RIFF also holds other kinds of file, such as WAV, so the type at bytes 8 to 11 decides. The
  // length test comes first because substr throws when the start lies past the end.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
  // Covers both GIF87a and GIF89a.
  if (bytes.starts_with("GIF8")) return "gif";
  return std::nullopt;
}

bool is_thumbnail_name(std::string_view name) {
  // Splitting at the first dot makes the extension of "17.jpg.part" "jpg.part", which is refused.
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension = name.substr(dot + 1);
  if (extension != "jpg" && extension != "png" && extension != "gif" && extension != "webp") return false;
  const size_t dash = stem.find('-');
  if (dash == std::string_view::npos) return digits(stem);
  // A second dash lands in the stamp and fails the digits test, as in "17-1-2.jpg". With digits
  // and one dash before the dot, a name can't hold a slash or "..", which read_thumbnail relies on
  // to stay in the folder.
  return digits(stem.substr(0, dash)) && digits(stem.substr(dash + 1));
}

void delete_vod_thumbs(const fs::path& folder, int64_t vod_id) {
  const std::string id = std::to_string(vod_id);
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!is_thumbnail_name(name)) continue;
    // The whole leading number is compared, so deleting for VOD 17 leaves "170-1.jpg" alone.
    const std::string_view lead = std::string_view(name).substr(0, name.find_first_of("-."));
    if (lead != id) continue;
    // Kept apart from `error`, which ends the loop: one file that can't be deleted doesn't stop
    // the others.
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void sweep_thumbs(const fs::path& root, const std::set<int64_t>& vod_ids) {
  const auto vod_of = [](std::string_view name) -> std::optional<int64_t> {
    if (!is_thumbnail_name(name)) return std::nullopt;
    // The name check guarantees a dot, so find_first_of finds an end for the id.
    return parse_int64(name.substr(0, name.find_first_of("-.")));
  };
  sweep_by_vod_id(thumb_path(root, ""), vod_ids, vod_of, WithoutVodId::keep);
}

HttpAgent& picture_agent() {
  return public_web_agent();
}

void make_vod_thumb(LibraryHandle library, HttpAgent& agent, int64_t vod_id,
                    const std::function<void(LibraryDb&)>& stored,
                    const std::function<void()>& queue_storyboard) {
  // The lock is released when this lambda returns, so a slow download doesn't hold up other users
  // of the library.
  auto vod = [&] {
    std::lock_guard lock(library.lock);
    return get_vod(library.db, vod_id);
  }();
  if (!vod || !*vod) return;
  const fs::path root = library.db.paths.root;
  // Tested before the link, so a VOD with a local file is never fetched for, even when its row has
  // a link too.
  if ((*vod)->source_path) {
    if (queue_storyboard) queue_storyboard();
    return;
  }
  const std::optional<std::string>& url = (*vod)->thumbnail;
  // Starts as give_up so that a VOD without a link, or with an empty one, is recorded as "" at
  // once.
  Fetched fetched{Outcome::give_up, {}};
  if (url && !url->empty()) fetched = fetch_picture(agent, root, vod_id, *url);
  // An age of exactly kPictureRetrySeconds still waits; one second more and the failure is
  // recorded as "".
  if (fetched.outcome == Outcome::passing && unix_now_seconds() - (*vod)->added_at <= kPictureRetrySeconds)
    return;
  // Held through `stored` as well, so the callback must not take library.lock itself.
  std::lock_guard lock(library.lock);
  if (set_vod_thumb(library.db, vod_id, fetched.outcome == Outcome::made ? fetched.name : ""))
    stored(library.db);
}

Result<std::vector<int64_t>> vods_missing_thumbs(LibraryHandle library) {
  auto vods = [&] {
    std::lock_guard lock(library.lock);
    return list_library_vods(library.db);
  }();
  if (!vods) return fail(std::move(vods.error()));
  std::vector<int64_t> missing;
  for (const VodRecord& vod : *vods)
    if (!has_usable_thumb(library.db.paths.root, vod)) missing.push_back(vod.id);
  return missing;
}

bool has_usable_thumb(const fs::path& root, const VodRecord& vod) {
  if (!vod.thumb) return false;
  // "" is a settled answer, not a gap; without this line such VODs would be tried at every start.
  if (vod.thumb->empty()) return true;
  std::error_code error;
  // The link itself is examined, so a symbolic link in the folder doesn't count as a picture.
  return fs::is_regular_file(fs::symlink_status(thumb_path(root, *vod.thumb), error));
}

std::optional<std::string> save_storyboard_thumb(const fs::path& root, int64_t vod_id,
                                                 const StoryboardIndex& board) {
  if (board.slot_table.empty()) return std::nullopt;
  // With 20 slots this is slot 2; with fewer than 8 it is slot 0. The cap keeps the index inside
  // the table, and the empty check above keeps size() - 1 from wrapping.
  const StoryboardSlot& slot =
      board.slot_table[std::min<std::size_t>(board.header.slots / 8, board.slot_table.size() - 1)];
  // A slot can be done yet hold no picture; its time is then NaN.
  if (!slot.done || std::isnan(slot.time)) return std::nullopt;
  // Read before make_room_for_picture, so a frame that can't be read leaves the old pictures in
  // place.
  auto jpeg = read_storyboard_frame(board, slot.time);
  if (!jpeg) return std::nullopt;
  const auto name = make_room_for_picture(root, vod_id, "jpg");
  if (!name || !real_file_ops().write_synced(thumb_path(root, *name), *jpeg, false)) return std::nullopt;
  return name;
}

Result<std::string> read_thumbnail(const fs::path& root, std::string_view name) {
  // Must come before the path is built, since `name` is joined to the folder as it stands.
  if (!is_thumbnail_name(name)) return fail("Not a thumbnail.");
  std::ifstream in(thumb_path(root, name), std::ios::binary);
  if (!in) return fail(system_error(errno).context("read " + home_relative_path(thumb_path(root, name))));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace wq
