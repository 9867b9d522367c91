#include "core/vod_library/local_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/base/utf8.h"
#include "core/library_files/media_types.h"
#include "core/media/ffmpeg_probe.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

std::string not_media(std::string_view shown) {
  return std::string(shown) + " isn't a video or audio file Wrenquill can use.";
}

// Why a file the user named can't be opened, said in the one sentence that
// names it: "~/a.mp4 can't be opened: it isn't there."; a refusal says what
// was refused.
Error unopenable(std::string_view shown, int errno_value) {
  const std::string why = errno_value == EACCES || errno_value == EPERM ? "there's no permission to read it"
                                                                        : system_error_phrase(errno_value);
  return Error(std::string(shown) + " can't be opened: " + why + ".");
}

// Opening the file for reading is the one sure test that FFmpeg can read it.
Result<void> check_readable(const fs::path& file, std::string_view shown) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(unopenable(shown, errno));
  ::close(fd);
  return {};
}

}  // namespace

Result<LocalFile> read_local_file(const std::optional<fs::path>& ffmpeg, const std::string& given,
                                  const LibraryPaths& paths, bool received) {
  if (!ffmpeg) return fail(std::string(kFfmpegMissing));
  const std::string shown = home_relative(given);
  if (given.starts_with("//") || given.starts_with("\\\\"))
    return fail(shown + " is on another computer. Copy it to this one first.");
  if (!mime_for_path(given)) return fail(not_media(shown));

  std::error_code error;
  const fs::path full = fs::canonical(given, error);
  if (error) return fail(unopenable(shown, error.value()));
  const std::string full_text = full.string();
  const std::string full_shown = home_relative(full_text);
  if (!is_valid_utf8(full_text)) return fail(full_shown + " has a name Wrenquill can't store.");
  if (!mime_for_path(full)) return fail(not_media(full_shown));
  const fs::file_status status = fs::symlink_status(full, error);
  if (error || !fs::is_regular_file(status)) return fail(full_shown + " isn't a file.");
  if (auto readable = check_readable(full, full_shown); !readable) return fail(std::move(readable.error()));

  auto probe = probe_media(*ffmpeg, full_text);
  if (!probe) return fail(std::move(probe.error()));
  if (!probe->has_audio && !probe->video)
    return fail(full.filename().string() + " has no picture and no sound.");

  // The full path has its links resolved, so the folders are resolved too: a
  // library under a linked ~/.local/share still holds its own files.
  const bool own_data = inside_folder(full, paths.root) || inside_folder(full, paths.app_data_dir);
  if (own_data && !(received && inside_folder(full, media_dir(paths.root))))
    return fail(shown + " is part of Wrenquill's own data.");

  LocalFile file;
  file.full_path = full_text;
  file.info.platform = "local";
  file.info.platform_id = full_text;
  file.info.url = full_text;
  file.info.title = full.stem().string();
  file.info.duration = probe->duration;
  return file;
}

}  // namespace wq
