/*
 * Runs yt-dlp as a child process for one sound, video or section download and turns its output
 * lines into progress fractions and a finished path. Two reader threads feed stdout and stderr
 * into one channel. The calling thread drains it, so line handling, part file polling and the
 * progress callback share their state without a lock. The markers in the command line must match
 * what the line handler looks for, since progress and the file name come back only through them.
 * After a site refusal the link is resolved again and the same command runs with fresh state.
 */
#include "core/fetch/ytdlp_download.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/base/channel.h"
#include "core/base/number_text.h"
#include "core/fetch/downloader_error.h"
#include "core/fetch/fill_text.h"
#include "core/fetch/resolve_link.h"
#include "core/fetch/ytdlp_command.h"
#include "core/library_files/media_files.h"
#include "core/media/ffmpeg_guards.h"
#include "core/process/child_process.h"
#include "core/process/child_registry.h"
#include "core/process/pump_lines.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// One argument quoted for a POSIX shell's word splitting (single quotes, an
// inner quote closed, escaped and reopened).
std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  // For example a'b becomes 'a'\''b', and empty text becomes '', which still counts as one word.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

using namespace std::chrono_literals;

// The order is fixed: parse_progress_line reads these by position, 0 to 4. The leading space parts
// the first number from the marker.
constexpr std::string_view kProgressFields =
    " %(progress.downloaded_bytes)s %(progress.total_bytes)s %(progress.total_bytes_estimate)s "
    "%(progress.fragment_index)s %(progress.fragment_count)s";

std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, so "NA", "12x" and empty text all give none. std::from_chars
  // ignores the locale, so the decimal sign is a point everywhere.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  // The result points into the caller's text and must not outlive it.
  return text.substr(first, last - first + 1);
}

// "*{start}-{end}" with three decimals for each bound.
std::string section_text(double start, double end) {
  return "*" + fixed_decimal(start, 3) + "-" + fixed_decimal(end, 3);
}

// A file line names the finished file; it counts only inside the output
// folder and only as a regular file.
bool accepted_file(const fs::path& path, const fs::path& out_base) {
  // The folders are compared as written, not resolved on disk, so out_base has to be absolute like
  // the path yt-dlp prints.
  if (path.parent_path() != out_base.parent_path()) return false;
  std::error_code error;
  // symlink_status does not follow links, so a link to a regular file is refused too. With the
  // error argument a missing file is refused rather than thrown.
  return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

bool is_site_refused(const Error& error) {
  // The refusal may be the message itself or one of the contexts put around another message, so
  // both places are searched.
  if (error.message() == kSiteRefusedDownload) return true;
  return std::find(error.contexts().begin(), error.contexts().end(), kSiteRefusedDownload) !=
         error.contexts().end();
}

// The state of one yt-dlp run. It keeps references to its arguments, which must outlive it, and
// serves a single run: a second attempt with the same object would inherit old lines, an old
// accepted path and an old estimate.
struct Attempt {
  Attempt(const fs::path& base, const DownloadKind& what, const std::atomic<bool>& flag,
          const DownloadFraction& progress)
      : out_base(base), kind(what), cancel(flag), on_progress(progress) {}

  const fs::path& out_base;
  const DownloadKind& kind;
  const std::atomic<bool>& cancel;
  const DownloadFraction& on_progress;

  bool without_script_runtime = false;
  // Unmarked lines of both streams in order of arrival, kept as the material for explaining a
  // non-zero exit.
  std::vector<std::string> other_lines;
  std::optional<fs::path> accepted;
  bool rate_known = false;
  double estimate = 0;

  void report(double fraction) {
    if (on_progress) on_progress(fraction);
  }

  void handle(const std::string& line) {
    const std::string_view text(line);
    // The closing bracket is part of each marker, so none is a prefix of another and the order of
    // these tests does not matter.
    if (text.starts_with(kRateMarker)) {
      const auto rate = parse_number(trim(text.substr(kRateMarker.size())));
      const auto* section = std::get_if<DownloadKind::Section>(&kind.value);
      // Each rate line decides afresh: a later "NA" makes the rate unknown again.
      rate_known = rate && *rate > 0 && section;
      // The rate is in kbit/s, and 1 kbit is 125 bytes: 200 kbit/s over 60 s gives 200 * 125 * 60
      // = 1,500,000 bytes.
      if (rate_known) estimate = *rate * 125.0 * (section->end - section->start);
    } else if (text.starts_with(kFileMarker)) {
      const fs::path path(std::string(trim(text.substr(kFileMarker.size()))));
      // A refused path leaves an earlier accepted one in place, and a later accepted one replaces
      // it.
      if (accepted_file(path, out_base)) accepted = path;
    } else if (text.starts_with(kProgressMarker)) {
      if (auto fraction = parse_progress_line(text.substr(kProgressMarker.size()))) report(*fraction);
    } else if (!text.empty()) {
      other_lines.push_back(line);
    }
  }

  void report_part_files() {
    if (!rate_known || estimate <= 0) return;
    const auto bytes = part_bytes(out_base);
    // The estimate can be too low, so the fraction stops at 0.98 and growing part files alone
    // never claim a finished download.
    if (bytes > 0) report(std::min(static_cast<double>(bytes) / estimate, 0.98));
  }

  Result<fs::path> run(const ToolCommand& command) {
    auto spawned = spawn_child(command);
    if (!spawned) return fail(std::move(spawned.error()).context("start yt-dlp"));
    ChildProcess& child = spawned->process;
    ChildRegistration registration = child.register_child();
    auto [sender, lines] = make_channel<std::string>();
    std::thread out_reader(pump_lines, std::move(*spawned->stdout_pipe), sender);
    std::thread err_reader(pump_lines, std::move(*spawned->stderr_pipe), sender);
    // The readers hold their own copies of the sender. Without dropping this one the channel would
    // never disconnect and the loop below would not end.
    sender.reset();

    while (true) {
      std::optional<std::string> line;
      // A timeout falls through with no line, so cancellation and part files are still looked at
      // while yt-dlp is silent.
      const auto got = lines.receive_for(line, 100ms);
      if (got == ReceiveStatus::disconnected) break;
      if (cancel.load()) {
        child.kill();
        lines.close();
        // Detached, not joined, so a cancel does not wait for the pipes to end. Each reader owns
        // its pipe and sender and uses nothing of this frame.
        out_reader.detach();
        err_reader.detach();
        return fail(Error::canceled());
      }
      report_part_files();
      if (line) handle(*line);
    }
    out_reader.join();
    err_reader.join();
    // Waiting comes after both streams are read to their end, so the child cannot hang on a full
    // pipe.
    auto status = child.wait();
    if (!status) return fail(std::move(status.error()));
    if (!status->success()) {
      std::string joined;
      for (std::size_t i = 0; i < other_lines.size(); ++i) joined += (i ? "\n" : "") + other_lines[i];
      return fail(explain_downloader_error(joined, without_script_runtime));
    }
    // Without an accepted file line, the output folder is searched for the finished file.
    std::optional<fs::path> file = accepted ? accepted : find_finished_file(out_base);
    if (!file) return fail("yt-dlp finished without producing a file");
    // yt-dlp can report success over an empty file (a server without range
    // support serving an MP4 whose index is at its end): that is no download.
    std::error_code error;
    const auto size = fs::file_size(*file, error);
    if (error || size == 0) {
      fs::remove(*file, error);
      return fail("yt-dlp finished with an empty file");
    }
    return *file;
  }
};

}  // namespace

ToolCommand ytdlp_download_command(const YtDlpTool& ytdlp, const fs::path& info_json,
                                   const fs::path& out_base, const DownloadKind& kind) {
  ToolCommand command = ytdlp_command_no_generic(ytdlp);
  // The kind's own options come first, then those shared by all kinds.
  command.arg("--load-info-json").arg(fs::absolute(info_json).string());
  if (std::holds_alternative<DownloadKind::Audio>(kind.value)) {
    command.args({"-f", audio_format_selector(), "--fixup", "never", "--downloader", "m3u8:native"});
  } else if (const auto* video = std::get_if<DownloadKind::Video>(&kind.value)) {
    // Only FLV and MOV results are remuxed to MP4; other containers stay as they are.
    command.args({"-f", video->format, "--merge-output-format", "mp4", "--remux-video", "flv>mp4/mov>mp4",
                  "--downloader", "m3u8:native", "--postprocessor-args", postprocessor_input_args(),
                  "--ffmpeg-location", video->ffmpeg.string()});
  } else {
    const auto& section = std::get<DownloadKind::Section>(kind.value);
    // FFmpeg checks no certificate unless told to: the section's host is
    // verified like every other download's. yt-dlp splits these arguments
    // as a shell would, so the trust file's path is quoted.
    std::string trust = "-tls_verify 1";
    if (!section.ca_file.empty()) trust += " -ca_file " + shell_quote(section.ca_file.string());
    // The ffmpeg_i prefix puts these options before FFmpeg's input, where they limit what it may
    // open. The placeholders are filled in order, the first with the trust options.
    command.args({"-f", section.format, "--merge-output-format", "mp4", "--download-sections",
                  section_text(section.start, section.end), "--downloader-args",
                  fill_text("ffmpeg_i:-protocol_whitelist https,tls,tcp {} -format_whitelist {},hls "
                            "-codec_whitelist {},{}",
                            {trust, MEDIA_CONTAINERS, AUDIO_DECODERS, VIDEO_DECODERS})});
    command.args(
        ffmpeg_output_args(section.start > 0 && section.matroska, section.matroska, section.no_video));
    command.args({"--postprocessor-args", postprocessor_input_args(), "--ffmpeg-location",
                  section.ffmpeg.string(), "--print", fill_text("before_dl:{}%(tbr)s", {kRateMarker})});
  }
  // --print makes yt-dlp quiet, so --progress is needed to get progress at all, and --newline ends
  // each update so that it arrives as a line.
  command.args({"-N", "8", "--no-mtime", "--newline", "--progress", "--progress-template",
                fill_text("download:{}{}", {kProgressMarker, kProgressFields}), "--max-filesize", "40G",
                "--print", fill_text("after_move:{}%(filepath)s", {kFileMarker}), "-o",
                escape_template(fs::absolute(out_base).string()) + ".%(ext)s"});
  command.stdin_to(Stdio::null).stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);
  return command;
}

std::optional<double> parse_progress_line(std::string_view fields) {
  std::vector<std::optional<double>> pieces;
  std::size_t position = 0;
  while (position < fields.size()) {
    const auto start = fields.find_first_not_of(" \t\r\n\f\v", position);
    if (start == std::string_view::npos) break;
    const auto end = std::min(fields.find_first_of(" \t\r\n\f\v", start), fields.size());
    // An unreadable field is kept as an empty entry, so the fields after it hold their positions.
    pieces.push_back(parse_number(fields.substr(start, end - start)));
    position = end;
  }
  auto piece = [&](std::size_t index) -> std::optional<double> {
    return index < pieces.size() ? pieces[index] : std::nullopt;
  };
  const auto downloaded = piece(0), total = piece(1), estimate = piece(2), index = piece(3), count = piece(4);
  // With " 0 1000 NA 3 10" nothing is downloaded yet, so the byte counts are passed over and the
  // fragments give 3 / 10 = 0.3.
  if (downloaded && *downloaded > 0) {
    if (total && *total > 0) return std::min(*downloaded / *total, 1.0);
    if (estimate && *estimate > 0) return std::min(*downloaded / *estimate, 1.0);
  }
  if (pieces.size() >= 5 && index && *index > 0 && count && *count > 0) return std::min(*index / *count, 1.0);
  return std::nullopt;
}

Result<fs::path> ytdlp_download(const YtDlpTool& ytdlp, std::string_view link, const fs::path& info_json,
                                const fs::path& out_base, const DownloadKind& kind,
                                const std::atomic<bool>& cancel, const DownloadFraction& on_progress) {
  // One absolute base serves the command, the file line check and the part file search, which have
  // to agree.
  const fs::path base = fs::absolute(out_base);
  const ToolCommand command = ytdlp_download_command(ytdlp, info_json, base, kind);
  const auto attempt = [&] {
    Attempt attempt(base, kind, cancel, on_progress);
    attempt.without_script_runtime = !ytdlp.js_runtime;
    return attempt.run(command);
  };
  auto first = attempt();
  // Only a refusal leads to a second attempt; success, a cancel and other failures are returned as
  // they are.
  if (first || !is_site_refused(first.error())) return first;
  if (auto refreshed = resolve_link(ytdlp, link, info_json, cancel); !refreshed)
    return fail(refreshed.error());
  // The command names the info file by path, so this run reads the refreshed content. Its result
  // is final, even another refusal.
  return attempt();
}

}  // namespace wq
