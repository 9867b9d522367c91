#pragma once
// How the transcribe thread runs the worker for one stretch: on the
// processor with the int8 model, or, when the user chose the graphics card
// and this machine can use it, the CUDA worker with the fp16 model and a
// batch size that follows the card's free memory, with the processor as the
// fallback. The plan also gives the note the VOD shows about it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/transcription/pipeline.h"

namespace wq {

inline constexpr uint32_t MIN_FREE_MIB = 3500;

struct PlannedSetup {
  WorkerSetup setup;
  std::string model_id;  // recorded on the stretch
};

struct TranscriptionPlan {
  PlannedSetup run;
  std::optional<PlannedSetup> fallback;  // the processor, behind a graphics-card run
  std::optional<std::string> note;       // none clears the VOD's note
};

// The free memory in MiB of the first graphics card, or none without a card.
using CardFreeMemory = std::function<std::optional<uint64_t>()>;

// nvidia-smi's answer for the first card it lists; none when it is missing,
// fails or lists nothing readable.
std::optional<uint64_t> first_card_free_mib();

// Where the plan looks: the library's folders and the running program (the
// workers and their `lib` folder lie beside it).
struct PlanPlaces {
  std::filesystem::path root;          // models, gpu
  std::filesystem::path app_data_dir;  // settings.json
  std::filesystem::path program;
};

// Fails (context "transcription worker") only when the processor worker is
// missing; every obstacle to the graphics card becomes the note's reason.
Result<TranscriptionPlan> choose_transcription_plan(const PlanPlaces& places, const CardFreeMemory& card);

// Runs the plan; on a graphics-card failure without a stop request, notes the
// fallback on the VOD (through `note_db`), records the processor model and
// transcribes the rest on the processor. Answers the count of old lines
// removed and whether the fallback ran. `quiet` goes to each worker run.
struct PlanOutcome {
  uint64_t removed = 0;
  bool fell_back = false;
};
Result<PlanOutcome> run_transcription_plan(LibraryDb& db, LibraryDb& note_db, const VodRecord& vod,
                                           int64_t stretch_id, const TranscriptionPlan& plan,
                                           const std::filesystem::path& ffmpeg, const MediaInput& media,
                                           const std::atomic<bool>& stop,
                                           const StretchProgressReporter& report,
                                           const std::function<void()>& vod_changed,
                                           const std::function<void()>& quiet = {});

}  // namespace wq
