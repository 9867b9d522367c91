#include "core/setup/tool_install.h"

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/file_ops.h"
#include "core/setup/download_verified.h"
#include "core/setup/model_catalogue.h"
#include "core/setup/model_install.h"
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

  Result<void> run() {
    std::vector<std::string> unavailable;
    if (!locate_ytdlp(bin_)) {
      if (!sources_.ytdlp_downloadable())
        unavailable.push_back("yt-dlp");
      else if (auto done = install_ytdlp(); !done)
        return fail(said_for_the_user(std::move(done.error()), "the video downloader"));
    }
    if (!locate_ffmpeg(bin_)) {
      if (!sources_.ffmpeg.downloadable())
        unavailable.push_back("FFmpeg");
      else if (auto done = install_archive_tool(sources_.ffmpeg); !done)
        return fail(said_for_the_user(std::move(done.error()), "the video reader"));
    }
    if (!model_files_present(models_ / sources_.model.id, sources_.model.files)) {
      if (!sources_.model.downloadable())
        unavailable.push_back("the speech model");
      else if (auto done = install_model(); !done)
        return fail(said_for_the_user(std::move(done.error()), "the speech model"));
    }
    prune_models_once_complete(models_, sources_.model);
    if (setup_.wake_workers) setup_.wake_workers();
    std::optional<std::string> deno_failure;
    if (!locate_js_runtime(bin_)) {
      Result<void> done = sources_.deno.downloadable()
                              ? install_archive_tool(sources_.deno)
                              : fail("there is no checked download of Deno for this system");
      if (!done) {
        std::fprintf(stderr, "Deno wasn't installed: %s\n", done.error().text().c_str());
        // The rest is in place, but the user is told that the optional
        // helper is still missing, unless they stopped it or it was never
        // offered.
        if (sources_.deno.downloadable() && !done.error().is_canceled() && !cancel_.load())
          deno_failure = deno_sentence(done.error());
      }
    }
    if (!unavailable.empty()) return fail(unavailable_sentence(unavailable));
    if (deno_failure) return fail(*deno_failure);
    return {};
  }

 private:
  // A download that failed on the network becomes one sentence naming what
  // wasn't downloaded and what to do, its cause (the address without its
  // query and the client's words) in brackets; other failures (damage, a
  // bad signature, the disk) already say what happened.
  static Error said_for_the_user(Error error, std::string_view what) {
    if (!failed_on_the_network(error)) return error;
    return Error("Couldn't download " + std::string(what) + " (" + error.message() +
                 "). Check the connection and try again.");
  }

  static std::string unavailable_sentence(const std::vector<std::string>& names) {
    std::string list = names.front();
    for (std::size_t i = 1; i < names.size(); ++i)
      list += (i + 1 == names.size() ? " and " : ", ") + names[i];
    return "Wrenquill has no checked download of " + list + " for this system, so it didn't install " +
           (names.size() == 1 ? "it" : "them") + ".";
  }

  static std::string deno_sentence(const Error& error) {
    if (error.text() == kDamagedDownloadMessage)
      return "The YouTube helper wasn't installed: its download was damaged.";
    return "The YouTube helper wasn't installed: its download failed.";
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
