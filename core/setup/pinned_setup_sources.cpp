// The download table of the program: the pinned releases on the real
// hosts. This function is alone in its file on purpose. A program links
// exactly one definition of `default_setup_sources`; the test program of the
// setup page's end-to-end test defines its own (a loopback release host) in
// its entry point's file, so the linker never takes this file from the
// library there. Nothing at run time can swap the table.

#include "core/net/endpoints.h"
#include "core/setup/setup_sources.h"
#include "ytdlp_release_key.h"

namespace wq {

namespace {

// The processor model's export for the speech engine, at a fixed revision
// of its repository on the model host.
constexpr const char* kPublishedSpeechModel =
    "/csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8/resolve/ed5d745623472f97cfc2e6c2916ee248798fc5a8";

}  // namespace

SetupSources default_setup_sources() {
  const Endpoints hosts = endpoints();
  SetupSources sources;
  sources.ytdlp_folder = hosts.code_hosting + "/yt-dlp/yt-dlp/releases/latest/download";
  // The build setting's key (see core/CMakeLists.txt).
  sources.ytdlp_release_key = kBuiltInYtDlpReleaseKey;
  // The digest of the published Linux FFmpeg archive is not known to this
  // build; its pin stays empty so nothing unverified is installed (Linux
  // users take FFmpeg from their system's packages).
  sources.ffmpeg = {"ffmpeg",
                    "FFmpeg 9.0.1",
                    hosts.code_hosting +
                        "/BtbN/FFmpeg-Builds/releases/download/autobuild-2026-08-31-13-27/"
                        "ffmpeg-n9.0.1-11-ge47273f4d9-linux64-gpl-9.0.tar.xz",
                    "",
                    std::nullopt,
                    "/bin/ffmpeg",
                    "ffmpeg"};
  // Deno's published Linux archive: its digest is public, its size is not,
  // so the pin is the digest alone.
  sources.deno = {
      "deno",
      "Deno 2.9.1",
      hosts.code_hosting + "/denoland/deno/releases/download/v2.9.1/deno-x86_64-unknown-linux-gnu.zip",
      "710c54d63477d1100844ef4818f19507ce0dbf40510903b1d883f19e394446a2",
      std::nullopt,
      "deno",
      "deno"};
  sources.model_url = hosts.model_host + kPublishedSpeechModel;
  sources.model = cpu_speech_model();
  // The Linux builds of the add-on's releases: the speech runtime's CUDA
  // archive and NVIDIA's manylinux wheels. Their digests and sizes are not
  // known to this build, so the add-on has no checked download yet.
  using Kind = GpuPackPart::Kind;
  const std::string wheels = hosts.package_files + "/packages/";
  sources.gpu_parts = {
      {Kind::cuda_archive, "ONNX Runtime with CUDA (sherpa-onnx 1.13.8)",
       hosts.code_hosting + "/k2-fsa/sherpa-onnx/releases/download/v1.13.8/"
                            "sherpa-onnx-v1.13.8-cuda-12.x-cudnn-9.x-linux-x64-gpu.tar.bz2",
       "", 0},
      {Kind::wheel, "CUDA runtime 12.8",
       wheels + "nvidia_cuda_runtime_cu12-12.8.90-py3-none-manylinux2014_x86_64.whl", "", 0},
      {Kind::wheel, "cuBLAS 12.8", wheels + "nvidia_cublas_cu12-12.8.4.1-py3-none-manylinux_2_27_x86_64.whl",
       "", 0},
      {Kind::wheel, "cuRAND 10.3", wheels + "nvidia_curand_cu12-10.3.9.90-py3-none-manylinux_2_27_x86_64.whl",
       "", 0},
      {Kind::wheel, "cuDNN 9.19", wheels + "nvidia_cudnn_cu12-9.19.0.56-py3-none-manylinux_2_27_x86_64.whl",
       "", 0},
  };
  sources.gpu_model_url = hosts.file_host + "/models/" + gpu_speech_model().id;
  sources.gpu_model = gpu_speech_model();
  return sources;
}

}  // namespace wq
