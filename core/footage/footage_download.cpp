/*
 * Fetches a range of a VOD as one footage file on the caller's thread, while a second thread
 * reports how far it has come. fetch_footage takes the slot's fetch lock, looks for existing
 * coverage, widens the range, downloads into the work folder and hands the result to
 * install_footage, which names it in the footage folder. The Watcher reads an atomic progress
 * number that the download writes, and publishes the growing file through the slot. It has to be
 * joined before the slot is cleared. The library lock is held for the lookup and for the final
 * install, not during the download.
 */
#include "core/footage/footage_download.h"

#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "core/base/file_facts.h"
#include "core/fetch/playable.h"
#include "core/fetch/resolve_link.h"
#include "core/footage/matroska_scan.h"
#include "core/library_files/library_files.h"
#include "core/library_files/media_files.h"
#include "core/settings/settings.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kMargin = 30;
// yt-dlp's description of a VOD is reused for this long: its media
// addresses usually stay valid that long.
constexpr auto kInfoFreshFor = 20min;

const char* const kGone = "That VOD is gone.";

// The description is fresh when it was written at most 20 minutes ago (and
// not in the future).
bool info_is_fresh(const fs::path& info) {
  auto facts = file_facts(info);
  // Without facts for the file it counts as stale, so the link is resolved again.
  if (!facts) return false;
  auto age = std::chrono::system_clock::now() - facts->modified;
  return age >= 0s && age < kInfoFreshFor;
}

// yt-dlp's growing file of this download: "<stem>.<anything>.part".
std::optional<fs::path> partial_file(const fs::path& work, const std::string& stem) {
  std::error_code error;
  // An error ends the search as if there were no file; the watcher looks again on its next pass.
  for (fs::directory_iterator entry(work, error), end; !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    // The dot after the stem keeps longer keys apart: "footage-12-0-2000." doesn't match
    // "footage-12-0-20000.mkv.part".
    if (name.size() >= 5 && name.starts_with(stem + ".") && name.ends_with(".part")) return entry->path();
  }
  return std::nullopt;
}

// Reads the growing file twice a second until stopped, publishing how far it
// plays and reporting whenever that or the progress changed.
class Watcher {
 public:
  // `env` and `progress` are kept by reference, so both must outlive the watcher.
  Watcher(const FootageDownloadEnv& env, fs::path work, std::string stem, std::int64_t vod_id, double from,
          double to, const std::atomic<double>& progress)
      : env_(env),
        work_(std::move(work)),
        stem_(std::move(stem)),
        vod_id_(vod_id),
        from_(from),
        to_(to),
        progress_(progress),
        thread_([this] { run(); }) {}
  ~Watcher() {
    // Joining waits out a pass in progress, so after destruction the watcher neither reports nor
    // touches the slot.
    stop_.store(true);
    thread_.join();
  }

 private:
  enum class State { nothing_reported, usable_known, no_usable };

  // The first pass comes before the stop flag is looked at, so even a download that ends at once
  // gets one report. The wait is cut into 50 ms steps so the destructor needn't sit out the whole
  // half second.
  void run() {
    for (;;) {
      pass();
      auto began = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - began < 500ms) {
        if (stop_.load()) return;
        std::this_thread::sleep_for(50ms);
      }
    }
  }

  // The first report and every later change of the usable end ask for a re-plan. A change of
  // progress alone is reported without one, and no change at all means no report. When a scan
  // finds nothing after an earlier success, the last known usable end stays in force.
  void pass() {
    bool found = false;
    if (auto part = partial_file(work_, stem_))
      if (auto playable = scan_matroska(*part)) {
        // Playable time counts from the file's start: a download from 70 s with 25 s playable
        // gives 95 here, and 94 as the usable end reported.
        double usable_end = from_ + *playable;
        env_.slot.set_running(RunningFootage{*part, vod_id_, from_, to_, usable_end});
        // A second short of the end, which the player needs to decode ahead.
        usable_ = std::isnan(to_) ? usable_end - 1 : std::min(usable_end - 1, to_);
        found = true;
      }
    double progress = progress_.load(std::memory_order_relaxed);
    bool replan = false;
    if (state_ == State::nothing_reported) {
      replan = true;
      state_ = found ? State::usable_known : State::no_usable;
    } else if (found && (state_ == State::no_usable || !(usable_ == reported_usable_))) {
      replan = true;
      state_ = State::usable_known;
    } else if (progress == reported_progress_) {
      return;
    }
    reported_usable_ = usable_;
    reported_progress_ = progress;
    std::optional<double> usable;
    if (state_ == State::usable_known) usable = usable_;
    if (env_.report) env_.report(FootageProgress{vod_id_, from_, to_, progress, usable}, replan);
  }

  const FootageDownloadEnv& env_;
  const fs::path work_;
  const std::string stem_;
  const std::int64_t vod_id_;
  const double from_, to_;
  const std::atomic<double>& progress_;
  State state_ = State::nothing_reported;
  double usable_ = std::nan("");
  double reported_usable_ = std::nan("");
  double reported_progress_ = std::nan("");
  std::atomic<bool> stop_{false};
  // Declared last because members are initialized in declaration order: the thread starts once
  // everything it reads is set up.
  std::thread thread_;
};

// Moves the finished download into the footage folder under its key, unless
// the VOD went meanwhile.
Result<void> install_footage(const FootageDownloadEnv& env, std::int64_t vod_id, const fs::path& downloaded,
                             const std::string& key) {
  const fs::path& root = env.places.root;
  std::error_code error;
  fs::create_directories(footage_dir(root), error);
  if (error) return fail(system_error(error.value()).context("make the footage folder"));
  // The file arrives under the part name first, so a copy that is slow or breaks off doesn't show
  // under the final name.
  const fs::path part = footage_part_file_path(root, key), final_file = footage_file_path(root, key);
  fs::rename(downloaded, part, error);
  if (error) {
    // A rename can't cross file systems but a copy can; it also replaces a leftover part file.
    fs::copy_file(downloaded, part, fs::copy_options::overwrite_existing, error);
    if (error) return fail(system_error(error.value()).context("move the footage into place"));
  }
  // The check and the final rename share one hold of the lock, so a deletion made under the same
  // lock can't slip in between. The possibly slow copy is done before it.
  std::lock_guard library(env.library_lock);
  auto vod = get_vod(env.library, vod_id);
  if (!vod) return fail(vod.error());
  // A missing row counts as gone too.
  auto gone = *vod ? vod_is_gone(env.library, vod_id) : Result<bool>(true);
  if (!gone) return fail(gone.error());
  if (*gone) {
    fs::remove(part, error);
    return fail(kGone);
  }
  fs::rename(part, final_file, error);
  if (error) return fail(system_error(error.value()).context("name the footage file"));
  (void)touch_file(final_file, std::chrono::system_clock::now());
  return {};
}

}  // namespace

// An unknown usable end becomes null rather than a missing key.
nlohmann::ordered_json footage_progress_json(const FootageProgress& progress) {
  nlohmann::ordered_json json;
  json["vod_id"] = progress.vod_id;
  json["from"] = progress.from;
  json["to"] = progress.to;
  json["progress"] = progress.progress;
  json["usable"] =
      progress.usable ? nlohmann::ordered_json(*progress.usable) : nlohmann::ordered_json(nullptr);
  return json;
}

// yt-dlp tries the alternatives from left to right. For 360 these are the best video up to 360
// lines with sound, then a single file of that height, then the smallest taller ones, each passed
// through with_protocol_filter.
std::string footage_format_selector(std::uint32_t height) {
  const std::string h = std::to_string(height);
  std::string selector;
  for (const std::string& alternative :
       {"bv*[height<=" + h + "]+ba", "b[height<=" + h + "]", "wv*[height>" + h + "]+ba",
        "w[height>" + h + "]", std::string("ba"), std::string("b")}) {
    if (!selector.empty()) selector += "/";
    selector += with_protocol_filter(alternative);
  }
  return selector;
}

Result<void> fetch_footage(const FootageDownloadEnv& env, std::int64_t vod_id, double from, double to,
                           const std::optional<std::string>& format, const std::atomic<bool>& cancel,
                           const DownloadFraction& on_progress) {
  // Polled, so a fetch waiting behind another can be cancelled.
  std::unique_lock fetching(env.slot.fetch_lock(), std::defer_lock);
  while (!fetching.try_lock()) {
    if (cancel.load()) return fail(Error::canceled());
    std::this_thread::sleep_for(100ms);
  }

  std::optional<VodRecord> vod;
  {
    std::lock_guard library(env.library_lock);
    // Checked only once the fetch lock is held: the fetch this one waited for may have brought the
    // same range.
    if (find_footage(env.places, env.library, vod_id, from, to)) return {};
    auto loaded = get_vod(env.library, vod_id);
    if (!loaded) return fail(loaded.error());
    if (!*loaded) return fail(kGone);
    vod = std::move(*loaded);
  }
  // Had the source file been in place, the lookup above would have answered with it.
  if (vod->source_path) return fail("\u201c" + vod->title + "\u201d isn't where it was on this computer.");
  // A VOD added from a file has no link to download from, whatever its
  // record says; it never reaches yt-dlp.
  if (vod->platform == "local")
    return fail("\u201c" + vod->title + "\u201d isn't where it was on this computer.");

  const fs::path& root = env.places.root;
  auto ytdlp = locate_ytdlp(bin_dir(root));
  if (!ytdlp) return fail("The video downloader isn't installed yet.");
  auto ffmpeg = locate_ffmpeg(bin_dir(root));
  if (!ffmpeg) return fail("ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.");

  // A request for 100 to 160 becomes 70 to 190, or 70 to 180 when the VOD lasts 180 s. A NaN `to`
  // stays NaN, because std::min returns its first argument when the comparison is false.
  const double start = std::max(from - kMargin, 0.0);
  double end = to + kMargin;
  if (vod->duration && !std::isnan(*vod->duration)) end = std::min(end, *vod->duration);
  // The key names the widened range, not the requested one, and the lookups work from that.
  const std::string key = footage_key(vod_id, start, end);
  const std::string stem = "footage-" + key;
  const fs::path work = work_dir(root);
  std::error_code error;
  fs::create_directories(work, error);
  if (error) return fail(system_error(error.value()).context("make the work folder"));
  const fs::path info = footage_info_json_path(root, vod_id);
  const bool fresh = info_is_fresh(info);
  const std::string selector =
      format ? *format : footage_format_selector(video_height_or_default(read_settings(env.settings_file)));

  std::atomic<double> progress{0};
  Result<void> result;
  {
    Watcher watcher(env, work, stem, vod_id, start, end, progress);
    // With a fresh description the empty VodInfo only stands for success; the download reads the
    // info file itself.
    Result<VodInfo> resolved =
        fresh ? Result<VodInfo>(VodInfo{}) : resolve_link(*ytdlp, vod->url, info, cancel);
    if (!resolved) {
      result = fail(resolved.error());
    } else {
      auto downloaded = ytdlp_download(
          *ytdlp, vod->url, info, work / stem,
          DownloadKind{DownloadKind::Section{start, end, selector, *ffmpeg, true, false, env.ca_file}},
          cancel, [&](double fraction) {
            progress.store(fraction, std::memory_order_relaxed);
            if (on_progress) on_progress(fraction);
          });
      result = downloaded ? install_footage(env, vod_id, *downloaded, key)
                          : Result<void>(fail(downloaded.error()));
    }
  }
  // The watcher is joined by now, so no late pass can publish the work file again. On success the
  // finished file already has its final name, so lookups have something to turn to.
  env.slot.set_running(std::nullopt);
  if (env.report)
    env.report(
        result ? FootageProgress{vod_id, start, end, 1, end} : FootageProgress{vod_id, start, end, 0, {}},
        true);
  // A failed download may have come from a stale description: the next
  // fetch resolves the link again.
  if (!result && !result.error().is_canceled()) fs::remove(info, error);
  // Runs after success and failure alike, once the slot no longer points into the work folder.
  scan_work_folder(work, stem);
  return result;
}

}  // namespace wq
