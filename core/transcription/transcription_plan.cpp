/*
 * Decides which worker program, model and batch size transcribe a stretch, then runs that choice.
 * The processor setup is built first, since it is either the plan itself or the fallback behind a
 * graphics card plan. Each check that rules the card out returns the processor plan with a note
 * giving the reason. Running a plan tries its main setup once and, if that fails without a stop
 * request, its fallback once.
 */
#include "core/transcription/transcription_plan.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "core/base/white_space.h"
#include "core/process/run_collected.h"
#include "core/settings/settings.h"
#include "core/setup/gpu_detection.h"
#include "core/setup/model_catalogue.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/tools/tool_location.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

constexpr const char* CPU_MODEL = "parakeet-tdt-0.6b-v3-int8wo";
constexpr const char* GPU_MODEL = "parakeet-tdt-0.6b-v3-fp16";
// The speech engine's own library, which the workers load.
constexpr const char* kSpeechEngineLibrary = "libsherpa-onnx-c-api.so";

// The folder of libraries shipped with the program, for the worker's PATH.
// A build run from its own folder has none: there the speech engine's
// libraries lie beside the workers, which find them by their run path.
std::optional<fs::path> bundled_lib(const fs::path& program) {
  const fs::path folder = program.parent_path() / "lib";
  std::error_code error;
  if (fs::is_directory(folder, error)) return folder;
  if (!fs::exists(program.parent_path() / kSpeechEngineLibrary, error))
    std::fprintf(stderr, "bundled library folder missing: %s\n", folder.c_str());
  return std::nullopt;
}

TranscriptionPlan processor_plan(PlannedSetup cpu, std::optional<std::string> note) {
  return {std::move(cpu), std::nullopt, std::move(note)};
}

std::string processor_note(std::string_view reason) {
  return "Transcribed with the processor: " + std::string(reason) + ".";
}

}  // namespace

// Asks the NVIDIA tool for one line per card and reads only the first. A missing tool, a failed
// run or text that isn't a whole number gives nullopt, which the plan treats as no card.
std::optional<uint64_t> first_card_free_mib() {
  auto smi = locate_nvidia_smi();
  if (!smi) return std::nullopt;
  ToolCommand command(*smi);
  command.args({"--query-gpu=name,memory.total,memory.free", "--format=csv,noheader,nounits"});
  auto run = run_collected(std::move(command));
  if (!run || !run->status.success()) return std::nullopt;
  std::istringstream lines(run->out);
  std::string line;
  if (!std::getline(lines, line)) return std::nullopt;
  // Free memory is the last field asked for, so searching from the end works even if the card's
  // name holds a comma: "Card, 8192, 6500" gives 6500.
  const auto last = line.rfind(',');
  if (last == std::string::npos) return std::nullopt;
  const std::string free_text(trim_ascii_space(std::string_view(line).substr(last + 1)));
  uint64_t free = 0;
  auto [end, error] = std::from_chars(free_text.data(), free_text.data() + free_text.size(), free);
  // The number must fill the whole field; from_chars alone would accept "12abc" as 12.
  if (error != std::errc() || end != free_text.data() + free_text.size()) return std::nullopt;
  return free;
}

// Fails only when the processor worker can't be found; trouble with the graphics card side gives a
// processor plan instead.
Result<TranscriptionPlan> choose_transcription_plan(const PlanPlaces& places, const CardFreeMemory& card) {
  const std::optional<fs::path> lib = bundled_lib(places.program);
  auto cpu_exe = sidecar_exe_beside(places.program, "wrenquill-worker");
  if (!cpu_exe) return fail(std::move(cpu_exe.error()).context("transcription worker"));
  PlannedSetup cpu{{*cpu_exe, int8_model_dir(places.root), {}, "cpu", 1}, CPU_MODEL};
  if (lib) cpu.setup.path_dirs.push_back(*lib);

  const Settings settings = read_settings(settings_path(places.app_data_dir));
  // Using the processor is the setting here, not a setback, so no note explains it.
  if (settings.device != TranscribeDevice::gpu) return processor_plan(std::move(cpu), std::nullopt);

  // The add-on is its runtime (a marker that says a complete install of
  // this version) and its model; without either the CUDA worker can't run.
  if (!gpu_pack_installed(gpu_dir(places.root)) ||
      !model_files_present(fp16_model_dir(places.root), gpu_speech_model().files))
    return processor_plan(std::move(cpu), processor_note("the GPU add-on isn't installed"));
  auto cuda_exe = sidecar_exe_beside(places.program, "wrenquill-worker-cuda");
  if (!cuda_exe)
    return processor_plan(std::move(cpu),
                          processor_note("this version of Wrenquill can't use graphics cards"));
  // Asked last, after the checks of installed files, as it may start another program. An empty
  // `card` counts as no card.
  const std::optional<uint64_t> free = card ? card() : std::nullopt;
  if (!free) return processor_plan(std::move(cpu), processor_note("no NVIDIA graphics card was found"));
  unsigned batch = 0;
  // Limits are in MiB: 6500 free gives batches of 8, 6499 gives 4 and 5499 gives 1. Exactly
  // MIN_FREE_MIB is still enough.
  if (*free > 6499)
    batch = 8;
  else if (*free > 5499)
    batch = 4;
  else if (*free > MIN_FREE_MIB - 1)
    batch = 1;
  else
    return processor_plan(std::move(cpu), processor_note("the graphics card was busy with something else"));

  // Copies the processor's library folders, so this must come before `cpu` is moved into the plan
  // below.
  PlannedSetup gpu{{*cuda_exe, fp16_model_dir(places.root), cpu.setup.path_dirs, "cuda", batch}, GPU_MODEL};
  gpu.setup.path_dirs.push_back(runtime_lib_dir(gpu_dir(places.root)));
  return TranscriptionPlan{std::move(gpu), std::move(cpu), "Transcribed with the graphics card."};
}

Result<PlanOutcome> run_transcription_plan(LibraryDb& db, LibraryDb& note_db, const VodRecord& vod,
                                           int64_t stretch_id, const TranscriptionPlan& plan,
                                           const fs::path& ffmpeg, const MediaInput& media,
                                           const std::atomic<bool>& stop,
                                           const StretchProgressReporter& report,
                                           const std::function<void()>& vod_changed,
                                           const std::function<void()>& quiet) {
  auto first = run_worker_stretch(db, vod, stretch_id, plan.run.setup, ffmpeg, media, stop, report, quiet);
  if (first) return PlanOutcome{*first, false};
  // A stop request also ends the first run with an error, and must not start the second one.
  if (!plan.fallback || stop.load()) return fail(std::move(first.error()));
  std::fprintf(stderr, "GPU transcription failed: %s\n", first.error().text().c_str());
  // The note is extra: if storing it fails, the fallback still runs and only the change notice is
  // skipped.
  if (set_vod_note(note_db, vod.id,
                   "The graphics card ran into a problem, so the rest was transcribed with the processor."))
    if (vod_changed) vod_changed();
  // Stored before the second run starts, so the stretch names the model now at work on it.
  WQ_CHECK(set_stretch_model(db, stretch_id, plan.fallback->model_id));
  WQ_TRY(const uint64_t removed,
         run_worker_stretch(db, vod, stretch_id, plan.fallback->setup, ffmpeg, media, stop, report, quiet));
  // The count covers the second run only; the true flag makes transcribe_stretch_audio tidy the
  // index even when the count is 0.
  return PlanOutcome{removed, true};
}

}  // namespace wq
