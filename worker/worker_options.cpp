/*
 * Turns the worker's argument list into a WorkerOptions in one pass from left to right, ending at
 * the first fault with a one-sentence error. Two helpers convert the numeric values, and their
 * errors are passed on unchanged. Whether a model and a media file were given is checked after the
 * pass, so a faulty option is reported ahead of a missing model.
 */
#include "worker/worker_options.h"

#include <charconv>
#include <cmath>
#include <string>

namespace wq {
namespace {

Result<double> parse_seconds(std::string_view option, std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars ignores the locale, so the decimal sign is a point everywhere. It stops quietly at
  // the "s" of "12s", hence the test that all text was used, and it accepts "nan" and "inf", hence
  // isfinite.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
    return fail(std::string(option) + " needs a number of seconds, not \"" + std::string(text) + "\".");
  return value;
}

Result<std::size_t> parse_batch(std::string_view text) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 64)
    return fail("--batch needs a whole number from 1 to 64, not \"" + std::string(text) + "\".");
  return value;
}

}  // namespace

Result<WorkerOptions> parse_worker_options(std::span<const std::string> arguments,
                                           std::string default_provider) {
  WorkerOptions options;
  options.provider = std::move(default_provider);
  bool have_model = false;
  bool have_media = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--exit-on-stdin-close") {
      options.exit_on_stdin_close = true;
      continue;
    }
    if (!argument.starts_with("--")) {
      if (have_media) return fail("Only one media file can be given, not also \"" + argument + "\".");
      options.media = argument;
      have_media = true;
      continue;
    }
    // This comes before the name is looked at, so an unknown option in last place is told that it
    // needs a value. The next argument is taken as the value even if it starts with "--".
    if (i + 1 == arguments.size()) return fail(argument + " needs a value.");
    const std::string& value = arguments[++i];
    if (argument == "--model") {
      options.model = value;
      have_model = true;
    } else if (argument == "--provider") {
      if (value != "cpu" && value != "cuda") return fail("--provider is cpu or cuda, not \"" + value + "\".");
      options.provider = value;
    } else if (argument == "--batch") {
      auto batch = parse_batch(value);
      if (!batch) return fail(batch.error());
      options.batch = *batch;
    } else if (argument == "--ffmpeg") {
      options.ffmpeg = value;
    } else if (argument == "--start") {
      auto start = parse_seconds(argument, value);
      if (!start) return fail(start.error());
      options.start = *start;
    } else if (argument == "--end") {
      auto end = parse_seconds(argument, value);
      if (!end) return fail(end.error());
      options.end = *end;
    } else if (argument == "--window") {
      auto window = parse_seconds(argument, value);
      if (!window) return fail(window.error());
      if (*window < 2 || *window > 600) return fail("--window needs from 2 to 600 seconds.");
      options.window = *window;
    } else {
      return fail("Unknown option " + argument + ".");
    }
  }
  if (!have_model) return fail("No model folder was given (--model).");
  // An empty argument counts as a media file in the loop, so the name itself is tested too.
  if (!have_media || options.media.empty()) return fail("No media file was given.");
  return options;
}

}  // namespace wq
