/*
 * Checks the query parser on literal text, the nvidia-smi call against a shell script placed first
 * on PATH, the marker and library name rules on tables of cases, and the status answer on a
 * temporary library root. No real card or download is needed. The cases run from plain input to
 * the nearest input that must be refused, so a loosened rule shows up as a failure.
 */
#include "core/setup/gpu_detection.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/setup/gpu_status.h"
#include "core/store/paths.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

TEST(GpuDetection, ReadsTheFirstCardOfTheQuery) {
  const GpuInfo card{"NVIDIA GeForce RTX 3060", 12288, 11512};
  EXPECT_EQ(parse_gpu_query("NVIDIA GeForce RTX 3060, 12288, 11512\n"), card);
  EXPECT_EQ(parse_gpu_query("NVIDIA GeForce RTX 3060, 12288, 11512\r\nTesla T4, 15360, 15000\n"), card);
  // Spaces around the name, a leading "+" and a fourth column must not change the result.
  EXPECT_EQ(parse_gpu_query(" NVIDIA GeForce RTX 3060 ,+12288, 11512, extra"), card);
  // Each text breaks one rule: no line, no number, too few columns, a minus sign, a value beyond
  // 64 bits, a space inside the digits, no commas.
  for (const char* garbled :
       {"", "\n", "NVIDIA GeForce RTX 3060, N/A, 11512", "Card, 12288", "Card, 12288, -5",
        "Card, 99999999999999999999, 1", "Card, 12 288, 1", "No devices were found"})
    EXPECT_EQ(parse_gpu_query(garbled), std::nullopt) << garbled;
}

// Puts a folder of the test's own at the front of PATH, so a script written there as nvidia-smi is
// found before an installed one.
class FakeNvidiaSmi : public ::testing::Test {
 protected:
  // Replaces the script of an earlier call, so one test can go through several answers. The last
  // argument makes it executable; without that it couldn't be run.
  void answer_with(const std::string& script) {
    testing::write_file(bin / "nvidia-smi", "#!/bin/sh\n" + script, true);
  }
  testing::TempDir bin;
  // Must stay declared after bin: its value is built from bin's path, and it is destroyed before
  // the folder it names. The system folders stay on PATH so that scripts find tools such as sleep.
  testing::ScopedEnv path{"PATH", bin.path().string() + ":/usr/bin:/bin"};
};

TEST_F(FakeNvidiaSmi, AnswersTheCardOrNothing) {
  EXPECT_EQ(query_gpus(), std::nullopt) << "no nvidia-smi on PATH";
  // The script exits with 9 unless it gets exactly the expected arguments, so a changed query
  // turns up here as no card.
  answer_with(R"(test "$1" = --query-gpu=name,memory.total,memory.free || exit 9
test "$2" = --format=csv,noheader,nounits || exit 9
echo "NVIDIA GeForce RTX 3060, 12288, 11512")");
  EXPECT_EQ(query_gpus(), (GpuInfo{"NVIDIA GeForce RTX 3060", 12288, 11512}));
  // The message goes to standard output with a failing status.
  answer_with(
      "echo 'NVIDIA-SMI has failed because it could not communicate with the NVIDIA driver.'\nexit 9");
  EXPECT_EQ(query_gpus(), std::nullopt);
  // The two octal escapes are bytes 0xff and 0xfe, which are never valid UTF-8. The script
  // succeeds, so the output gets as far as the parser, which finds no comma in it.
  answer_with("printf '\\377\\376 garbage'");
  EXPECT_EQ(query_gpus(), std::nullopt);
}

TEST_F(FakeNvidiaSmi, AHangingRunIsKilled) {
  // The line after the sleep would parse as a card, so getting none shows that the script didn't
  // run to its end.
  answer_with("sleep 30\necho 'Card, 1, 1'");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(query_gpus(std::chrono::milliseconds(300)), std::nullopt);
  // Waiting for the script would take at least 30 seconds; 20 leaves a slow machine plenty of room
  // above the 300 ms limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(GpuDetection, MarkerMustReadTwo) {
  testing::TempDir folder;
  EXPECT_FALSE(gpu_pack_installed(folder.path())) << "no marker";
  // "02" and "2.0" show that the marker is compared as text and not as a number; the last case
  // isn't UTF-8.
  for (const auto& [text, installed] : std::vector<std::pair<std::string, bool>>{{"2", true},
                                                                                 {"2\n", true},
                                                                                 {" 2\r\n", true},
                                                                                 {"1", false},
                                                                                 {"", false},
                                                                                 {"02", false},
                                                                                 {"2.0", false},
                                                                                 {"\xff", false}}) {
    testing::write_file(folder / "installed", text);
    EXPECT_EQ(gpu_pack_installed(folder.path()), installed) << text;
  }
}

TEST(GpuDetection, KeepsSharedLibrariesButNotTensorRt) {
  // Covers both kinds of slash, a trailing slash, upper case, a near miss (".sox") and a last
  // component that ends correctly but isn't UTF-8.
  for (const auto& [path, wanted] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"sherpa/lib/libonnxruntime.so", "libonnxruntime.so"},
           {"nvidia/cublas/lib/libcublas.so.12", "libcublas.so.12"},
           {"nvidia\\cudnn\\lib\\libcudnn_ops.so.9", "libcudnn_ops.so.9"},
           {"lib/libonnxruntime_providers_cuda.so/", "libonnxruntime_providers_cuda.so"},
           {"lib/libonnxruntime_providers_tensorrt.so", std::nullopt},
           {"lib/LIBFOO.SO", std::nullopt},
           {"lib/libfoo.sox", std::nullopt},
           {"include/cuda.h", std::nullopt},
           {"lib/..", std::nullopt},
           {"/", std::nullopt},
           {"lib/\xff.so", std::nullopt}})
    EXPECT_EQ(wanted_runtime_lib(path), wanted) << path;
}

TEST(GpuStatus, DownloadBytesFollowWhatIsMissing) {
  testing::TempDir root;
  SetupSources sources;
  sources.gpu_parts = {{GpuPackPart::Kind::cuda_archive, "runtime", "", "", 1000},
                       {GpuPackPart::Kind::wheel, "cuda", "", "", 234}};
  sources.gpu_model = {"parakeet-tdt-0.6b-v3-fp16", "fp16", {{"tokens.txt", "", 3}}};
  WorkMarks marks;
  // Captures by reference and looks at the root again on each call, so the steps below only have
  // to change files.
  auto status = [&] { return gpu_status(root.path(), sources, marks, std::nullopt, false); };
  // Nothing is on disk yet: 1000 + 234 for the runtime and 3 for the model.
  EXPECT_EQ(status().download_bytes, 1237u);
  EXPECT_FALSE(status().installed);

  // The file has the 3 bytes the catalogue lists, so only the runtime's 1234 remain.
  testing::write_file(fp16_model_dir(root.path()) / "tokens.txt", "abc");
  EXPECT_EQ(status().download_bytes, 1234u);
  // The marker alone makes the runtime count as installed; no library is needed.
  testing::write_file(gpu_dir(root.path()) / "installed", "2");
  EXPECT_EQ(status().download_bytes, 0u);
  EXPECT_TRUE(status().installed);

  // Maintenance also counts as installing in the answer.
  marks.gpu_busy = mark_maintaining;
  marks.set_gpu_last_progress(nlohmann::ordered_json{{"step", "Downloading"}});
  const auto json = gpu_status_json(gpu_status(root.path(), sources, marks, GpuInfo{"Card", 8, 4}, true));
  // Compared as text, which pins the order of the keys as well as their values.
  EXPECT_EQ(json.dump(),
            R"({"supported":true,"installed":true,"installing":true,"progress":{"step":"Downloading"},)"
            R"("worker":true,"gpu":{"name":"Card","total_mb":8,"free_mb":4},"min_free_mb":3500,)"
            R"("download_bytes":0})");
}

}  // namespace
}  // namespace wq
