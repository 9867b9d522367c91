/*
 * Runs a local HTTP server holding a full set of release downloads and hands out a matching
 * download table. The constructor adds the GPU files to those the base class built, and serve_all
 * puts them all on routes. sources() computes digests and sizes from the same members. The
 * overrides change only what is served, not what sources() expects, so setting one to other bytes
 * and calling serve_all again gives a download that doesn't match.
 */
#include "core/setup/testing/release_host.h"

#include "core/setup/digest.h"
#include "core/setup/testing/archives.h"
#include "core/setup/testing/release_table.h"
#include "core/testing/scoped_env.h"

namespace wq::testing {

std::string digest_of(const std::string& bytes) {
  Sha256Stream digest;
  digest.add(bytes);
  return digest.finish_hex();
}

// Works on its own copy and changes the lowest bit of one byte, keeping the length: 'a' (0x61)
// becomes 0x60. `at` must be below the size, so the string can't be empty.
std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

std::string read_archive(const std::filesystem::path& path) {
  return read_file(path);
}

namespace {

using Kind = ArchiveEntry::Kind;

}  // namespace

// The base class has filled its members before this body runs, which serve_all relies on. The key
// is held by reference and must outlive the host.
ReleaseHost::ReleaseHost(SigningKey& key) : key_(key) {
  const std::string lib = "sherpa-onnx-v1.13.8-cuda-12.x-cudnn-9.x-linux-x64-gpu/lib/";
  // sources() marks the part at index 0 as the tar and the others as wheels, so this one has to
  // stay first. Besides libraries it holds a link within its own folder, links that lead outside,
  // a name that climbs and a header.
  gpu_parts.push_back(
      archive_bytes(ArchiveFormat::tar_bz2,
                    {{lib, "", Kind::folder},
                     {lib + "libonnxruntime.so.1.23.2", "onnxruntime"},
                     {lib + "libonnxruntime.so", "libonnxruntime.so.1.23.2", Kind::symlink},
                     {lib + "libonnxruntime_providers_cuda.so", "cuda provider"},
                     {lib + "libonnxruntime_providers_tensorrt.so", "tensorrt provider"},
                     {lib + "libsherpa-onnx-c-api.so", "not a runtime library"},
                     {lib + "libonnxruntime_providers_shared.so", "../../../../etc/passwd", Kind::symlink},
                     {lib + "libonnxruntime_link.so", "/etc/passwd", Kind::symlink},
                     {"../libonnxruntime_escape.so", "climbs out"},
                     {"include/onnxruntime_c_api.h", "header"}}));
  gpu_parts.push_back(
      archive_bytes(ArchiveFormat::zip, {{"nvidia/cuda_runtime/lib/libcudart.so.12", "cudart"},
                                         {"nvidia/cuda_runtime/include/cuda.h", "header"},
                                         {"other/lib/libother.so", "outside nvidia"}}));
  gpu_parts.push_back(
      archive_bytes(ArchiveFormat::zip, {{"nvidia/cublas/lib/libcublas.so.12", "cublas"},
                                         {"nvidia/cublas/lib/libcublasLt.so.12", "cublasLt"}}));
  gpu_parts.push_back(archive_bytes(ArchiveFormat::zip, {{"nvidia/curand/lib/libcurand.so.10", "curand"}}));
  // One file name in two folders with different content, so the bytes show which of the two was
  // taken.
  gpu_parts.push_back(
      archive_bytes(ArchiveFormat::zip, {{"nvidia/cudnn/lib/libcudnn.so.9", "first cudnn"},
                                         {"nvidia/cudnn/more/libcudnn.so.9", "second cudnn"}}));
  const char* fp16_names[] = {"decoder.fp16.onnx", "encoder.fp16.onnx", "encoder.fp16.weights",
                              "joiner.fp16.onnx", "tokens.txt"};
  // Length and letter differ from file to file: i = 2 gives 202 bytes of 'm'.
  for (int i = 0; i < 5; ++i)
    gpu_model_files.push_back({fp16_names[i], std::string(200 + i, static_cast<char>('k' + i))});
  serve_all();
}

void ReleaseHost::serve_all() {
  const std::string list = ytdlp_checksum_list(ytdlp);
  serve("/yt/SHA2-256SUMS", sums_override.value_or(list));
  // The computed list is signed even when sums_override is set, so overriding the sums alone
  // leaves a signature that doesn't fit them.
  serve("/yt/SHA2-256SUMS.sig", signature_override.value_or(key_.sign(list)));
  serve("/yt/yt-dlp_linux", ytdlp_served.value_or(ytdlp));
  serve("/ffmpeg.tar.xz", ffmpeg_served.value_or(ffmpeg_archive));
  serve("/deno.zip", deno_archive);
  // release_table builds the model's address from cpu_speech_model().id, so the folder here must
  // equal that id.
  for (const auto& [name, content] : model_files)
    serve("/models/parakeet-tdt-0.6b-v3-int8wo/" + name, content);
  // Routes count from 1, so gpu_parts[0] is at /gpu/1; sources() has to use the same numbering.
  for (std::size_t i = 0; i < gpu_parts.size(); ++i) serve("/gpu/" + std::to_string(i + 1), gpu_parts[i]);
  for (const auto& [name, content] : gpu_model_files)
    serve("/models/parakeet-tdt-0.6b-v3-fp16/" + name, content);
}

void ReleaseHost::serve(const std::string& path, const std::string& body,
                        std::optional<std::size_t> trickle) {
  auto response = FixtureResponse::text(body);
  response.trickle_bytes = trickle;
  response.trickle_pause = std::chrono::milliseconds(5);
  server.route(path, response);
}

// Digests are taken from the members at each call, so a table obtained before a test changes them
// still holds the old ones.
SetupSources ReleaseHost::sources() const {
  ReleaseFacts facts{key_.public_block(),
                     {digest_of(ffmpeg_archive), ffmpeg_archive.size()},
                     {digest_of(deno_archive), std::nullopt},
                     {}};
  for (const auto& [name, content] : model_files)
    facts.model_files.push_back({name, digest_of(content), content.size()});
  SetupSources sources = release_table(server.url(""), facts);
  // One label for each GPU part, in the same order; a further part needs a further label.
  const char* labels[] = {"ONNX Runtime with CUDA", "CUDA runtime", "cuBLAS", "cuRAND", "cuDNN"};
  for (std::size_t i = 0; i < gpu_parts.size(); ++i)
    sources.gpu_parts.push_back({i == 0 ? GpuPackPart::Kind::cuda_archive : GpuPackPart::Kind::wheel,
                                 labels[i], server.url("/gpu/" + std::to_string(i + 1)),
                                 digest_of(gpu_parts[i]), gpu_parts[i].size()});
  sources.gpu_model_url = server.url("/models/parakeet-tdt-0.6b-v3-fp16");
  sources.gpu_model = {"parakeet-tdt-0.6b-v3-fp16", "Parakeet TDT 0.6B v3 (fp16)", {}};
  for (const auto& [name, content] : gpu_model_files)
    sources.gpu_model.files.push_back({name, digest_of(content), content.size()});
  return sources;
}

std::size_t ReleaseHost::requests_for(const std::string& path) const {
  std::size_t count = 0;
  for (const auto& request : server.requests()) count += request.path == path;
  return count;
}

}  // namespace wq::testing
