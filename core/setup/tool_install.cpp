#include "core/setup/tool_install.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/file_ops.h"
#include "core/net/host_failure.h"
#include "core/setup/download_verified.h"
#include "core/setup/model_catalogue.h"
#include "core/setup/model_install.h"
#include "core/setup/release_signature.h"
#include "core/setup/tool_files.h"
#include "core/setup/ytdlp_release.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"

namespace wq {

namespace {

const std::string kMatches = "matches its SHA\u2011256";

class Installer {
 public:
  Installer(const ToolSetup& setup, ProgressReporter& reporter, const std::atomic<bool>& cancel)
      : setup_(setup),
        sources_(setup.sources),
        reporter_(reporter),
        cancel_(cancel),
        agent_(setup.agent ? *setup.agent : shared_agent()),
        bin_(bin_dir(setup.root)),
        models_(setup.root / "models") {}

  // Every missing item is tried, in order, whatever became of the ones
  // before it: a failure of one is no reason to leave the others missing.
  // Each failure is one sentence naming its item; the run fails with all of
  // them, one per line. A cancel ends the run at once.
  Result<void> run() {
    std::vector<std::string> failures;
    std::vector<std::string> unavailable;
    auto tried = [&](Result<void> done, std::string_view what) -> bool {
      if (cancel_.load() || (!done && done.error().is_canceled())) return false;
      if (!done) failures.push_back(failure_sentence(done.error(), what));
      return true;
    };
    if (!locate_ytdlp(bin_)) {
      if (!sources_.ytdlp_downloadable())
        unavailable.push_back("yt-dlp");
      else if (!tried(install_ytdlp(), "the video downloader"))
        return fail(Error::canceled());
    }
    if (!locate_ffmpeg(bin_)) {
      if (!sources_.ffmpeg.downloadable())
        unavailable.push_back("FFmpeg");
      else if (!tried(install_archive_tool(sources_.ffmpeg), "the video reader"))
        return fail(Error::canceled());
    }
    if (!model_files_present(models_ / sources_.model.id, sources_.model.files)) {
      if (!sources_.model.downloadable())
        unavailable.push_back("the speech model");
      else if (!tried(install_model(), "the speech model"))
        return fail(Error::canceled());
    }
    prune_models_once_complete(models_, sources_.model);
    if (setup_.wake_workers) setup_.wake_workers();
    if (!locate_js_runtime(bin_)) {
      // The helper is optional: without a checked download it is never
      // offered, so its absence is no failure of the run.
      Result<void> done = sources_.deno.downloadable()
                              ? install_archive_tool(sources_.deno)
                              : fail("there is no checked download of Deno for this system");
      if (!done) std::fprintf(stderr, "Deno wasn't installed: %s\n", done.error().text().c_str());
      if (sources_.deno.downloadable() && !tried(std::move(done), "the YouTube helper"))
        return fail(Error::canceled());
    }
    if (!unavailable.empty()) failures.push_back(unavailable_sentence(unavailable));
    if (failures.empty()) return {};
    std::string joined = failures.front();
    for (std::size_t i = 1; i < failures.size(); ++i) joined += "\n" + failures[i];
    return fail(std::move(joined));
  }

 private:
  // One sentence for the failure of one item: a network failure names the
  // host and asks for the connection to be checked, damage says which
  // download was thrown away, the signature check's sentence (which names
  // the video downloader) stands as it is, and anything else (the disk, an
  // archive without its executable) follows "Couldn't install {item}: ".
  static std::string failure_sentence(const Error& error, std::string_view what) {
    const std::string item(what);
    if (failed_on_the_network(error))
      return connection_sentence("Couldn't download " + item, error.message());
    if (error.message() == kDamagedDownloadMessage)
      return "The download of " + item +
             " was damaged or changed on the way, so Wrenquill threw it away. Try again.";
    if (auto unchecked = unchecked_sentence(error)) return *unchecked;
    const std::string text = error.text();
    return "Couldn't install " + item + ": " + text + (text.ends_with('.') ? "" : ".");
  }

  static std::string unavailable_sentence(const std::vector<std::string>& names) {
    std::string list = names.front();
    for (std::size_t i = 1; i < names.size(); ++i)
      list += (i + 1 == names.size() ? " and " : ", ") + names[i];
    return "Wrenquill has no checked download of " + list + " for this system, so it didn't install " +
           (names.size() == 1 ? "it" : "them") + ".";
  }

  void report(const char* item, SetupProgress progress) { reporter_.report(progress, item); }

  Result<void> make_bin() { return real_file_ops().create_directories(bin_); }

  Result<void> install_ytdlp() {
    auto fetched = fetch_signed_ytdlp(agent_, sources_, bin_, cancel_,
                                      [&](const SetupProgress& progress) { report("yt-dlp", progress); });
    if (!fetched) return fail(std::move(fetched.error()));
    return {};
  }

  Result<void> install_archive_tool(const ToolDownload& tool) {
    if (auto made = make_bin(); !made) return made;
    const auto archive = bin_ / (tool.short_name + ".download");
    const auto extracted = bin_ / (tool.short_name + ".new");
    const char* item = tool.short_name.c_str();
    // Without a published size, the progress runs against the length the
    // answer declares (none when it declares none).
    std::optional<std::uint64_t> total = tool.size;
    std::uint64_t received_bytes = 0;
    VerifiedDownload download{
        tool.url,
        archive,
        tool.size,
        tool.sha256,
        [&](std::uint64_t received) {
          received_bytes = received;
          report(item, {"Downloading " + tool.label, received, total, received, total, 1, 1});
        },
        [&](std::optional<std::uint64_t> declared) {
          if (!total) total = declared;
        }};
    if (auto done = download_verified(agent_, download, cancel_); !done) return done;
    report(item, {tool.label + " " + kMatches + " \u00b7 unpacking", received_bytes, received_bytes,
                  received_bytes, received_bytes, 1, 1});
    auto placed = extract_tool(tool.short_name, tool.entry, archive, extracted);
    if (placed) placed = install_file(extracted, bin_ / tool.installed);
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);
    std::filesystem::remove(extracted, ignored);
    if (!placed && cancel_.load()) return fail(Error::canceled());
    return placed;
  }

  Result<void> install_model() {
    const SpeechModel& model = sources_.model;
    ModelInstall install{sources_.model_url,
                         model,
                         models_,
                         0,
                         0,
                         model.total_size(),
                         model.files.size(),
                         [&](const SetupProgress& progress) { report("model", progress); }};
    return install_speech_model(agent_, install, cancel_);
  }

  const ToolSetup& setup_;
  const SetupSources& sources_;
  ProgressReporter& reporter_;
  const std::atomic<bool>& cancel_;
  HttpAgent& agent_;
  std::filesystem::path bin_;
  std::filesystem::path models_;
};

}  // namespace

Result<void> install_tools(const ToolSetup& setup, ProgressReporter& reporter,
                           const std::atomic<bool>& cancel) {
  auto done = Installer(setup, reporter, cancel).run();
  // A cancel at any point, also one that made a step fail some other way,
  // ends the run as a cancel.
  if (!done && cancel.load()) return fail(Error::canceled());
  return done;
}

void run_tool_setup(const ToolSetup& setup, EventSink& events, WorkMarks& marks) {
  ProgressReporter reporter(events, "setup-progress");
  const auto outcome = install_tools(setup, reporter, marks.setup_cancel);
  finish_run(events, "setup-done", marks.setup_busy, outcome);
}

Result<void> start_tool_setup(ToolSetup setup, EventSink& events, WorkMarks& marks) {
  auto begun = begin_install_run(marks.setup_busy, marks.setup_cancel, kToolsMaintainedMessage);
  if (!begun) return fail(std::move(begun.error()));
  if (!*begun) return {};
  std::thread([setup = std::move(setup), &events, &marks] { run_tool_setup(setup, events, marks); }).detach();
  return {};
}

void cancel_tool_setup(WorkMarks& marks) {
  request_cancel(marks.setup_busy, marks.setup_cancel);
}

}  // namespace wq
