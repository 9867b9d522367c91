/*
 * Names the file of a clip that is handed out and puts the render under that name in the clip's
 * folder. Titles lose the characters that file names can't hold, and a name already taken by
 * another file gets a number. The render is hard-linked where possible and otherwise, if allowed,
 * copied with its modification time, which is how a later hand-out recognises the earlier one.
 */
#include "core/clips/clip_handout.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/base/utf8.h"
#include "core/base/white_space.h"
#include "core/clips/clip_content.h"
#include "core/clips/clip_rows.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

constexpr size_t TITLE_BYTES = 100;
// "stem (2).ext" … "stem (999).ext": a folder holding that many other files
// of one name is no place to keep looking.
constexpr int LAST_CANDIDATE = 999;

bool is_date(const std::optional<std::string>& date) {
  if (!date || date->size() != 10) return false;
  for (size_t i = 0; i < 10; ++i) {
    const char c = (*date)[i];
    if (i == 4 || i == 7 ? c != '-' : !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Negative and NaN inputs give 0, and a value too big for 64 bits gives the maximum, since casting
// such a double to an integer is undefined.
uint64_t milliseconds_of(double seconds) {
  const double ms = std::round(std::max(seconds, 0.0) * 1000.0);
  if (std::isnan(ms)) return 0;
  if (ms >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(ms);
}

// The number in decimal, zero-padded to at least `width` digits.
std::string padded(uint64_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Hours aren't wrapped at 24. 3725.5 s is 3,725,500 ms, which gives 1 hour, 62 % 60 = 2 minutes,
// 3725 % 60 = 5 seconds and 500 ms: "01h02m05.500s".
std::string clock_name(double seconds) {
  const uint64_t ms = milliseconds_of(seconds);
  return padded(ms / 3'600'000, 2) + "h" + padded(ms / 60'000 % 60, 2) + "m" + padded(ms / 1000 % 60, 2) + "." +
         padded(ms % 1000, 3) + "s";
}

// Control characters, the characters Windows refuses in names and "%" become
// spaces; brackets become parentheses.
// The length of the bidirectional control at `i` (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), 0 when there is none: in a file name
// they make a file manager show the name in another order than it has.
size_t bidirectional_control_at(std::string_view text, size_t i) {
  // Reads 0 past the end, so a sequence cut off by the end of the text never matches.
  const auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
  if (at(0) == 0xD8 && at(1) == 0x9C) return 2;
  if (at(0) != 0xE2) return 0;
  if (at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE))) return 3;
  if (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return 3;
  return 0;
}

std::string map_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (const size_t control = bidirectional_control_at(text, i); control > 0) {
      i += control - 1;  // dropped
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // One space stands for both bytes; other characters led by 0xC2, such as a superscript one,
      // are kept.
      out += ' ';  // U+0080 to U+009F
      ++i;
    } else if (byte < 0x20 || byte == 0x7F || std::string_view("<>:\"/\\|?*%").find(static_cast<char>(byte)) !=
                                                   std::string_view::npos) {
      out += ' ';
    } else if (byte == '[') {
      out += '(';
    } else if (byte == ']') {
      out += ')';
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// At most `limit` bytes, cut before a character that would not fit whole.
std::string_view cut_to_bytes(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // With a limit of 100 and a three-byte character starting at byte 99, end steps back from 100 to
  // 99 and the whole character goes.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// `name` has its white space runs made single spaces already.
bool is_reserved_name(std::string_view name) {
  // Windows reserves a device name whatever extension follows it, so "con.txt" is judged as "CON".
  std::string_view base = name.substr(0, name.find('.'));
  while (base.ends_with(' ')) base.remove_suffix(1);
  const std::string upper = ascii_upper(base);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (upper == device) return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view last = std::string_view(upper).substr(3);
  if (last.size() == 1) return last[0] >= '0' && last[0] <= '9';
  return last == "\u00B9" || last == "\u00B2" || last == "\u00B3";
}

std::string fallback_name(bool mov) {
  return mov ? "Clip.mov" : "Clip.mp4";
}

// The text after the last dot of a file name; none without a dot, for a
// name whose only dot leads it, and for "..".
std::optional<std::string> extension_of_name(const std::string& name) {
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// What is at `path`: none when nothing, else its lstat facts; other failures
// of the look-up are errors.
Result<std::optional<struct stat>> look_at(const fs::path& path) {
  struct stat info {};
  // lstat doesn't follow links, so a symbolic link counts as something there even when its target
  // is gone.
  if (::lstat(path.c_str(), &info) == 0) return std::optional<struct stat>(info);
  if (errno == ENOENT) return std::optional<struct stat>();
  return fail(system_error(errno).context("look at " + home_relative(path.string())));
}

// Compares size and modification time, not content: a hard link to the render shares both with it,
// and copy_with_time gives a copy the same time.
bool same_regular_file(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A copy of `file` named `path`, made under a hidden name and with `file`'s
// modification time, so a later hand-out takes it for a copy of the render.
Result<void> copy_with_time(const fs::path& file, const struct stat& file_info, const fs::path& path) {
  // Lies in the target's folder so the rename stays on one file system; the final name then never
  // shows a half-written copy.
  const fs::path part = path.parent_path() / ("." + path.filename().string() + ".part");
  std::error_code error;
  fs::copy_file(file, part, fs::copy_options::overwrite_existing, error);
  if (!error) {
    // A failure to set the times fails the copy: without the render's modification time the next
    // hand-out would take this file for another one and pick a new name.
    const struct timespec times[2] = {file_info.st_atim, file_info.st_mtim};
    if (::utimensat(AT_FDCWD, part.c_str(), times, 0) != 0) error = std::error_code(errno, std::generic_category());
  }
  if (!error) fs::rename(part, path, error);
  if (!error) return {};
  std::error_code ignored;
  fs::remove(part, ignored);
  return fail(system_error(error.value()).context("copy the clip's file"));
}

}  // namespace

// Title "Hi" from 0 to 1.5 with the date 2024-05-01 gives "2024-05-01 Hi
// 00h00m00.000s-00h00m01.500s.mp4"; a date of another shape is left out.
std::string clip_file_name(const std::optional<std::string>& date, std::string_view title, double start,
                           double end, bool audio_only, bool mov) {
  const std::string_view extension = audio_only ? (mov ? "wav" : "m4a") : (mov ? "mov" : "mp4");
  const std::string range = clock_name(start) + "-" + clock_name(end);
  const std::string safe = safe_file_name(title);
  const std::string tail = safe + " " + range + "." + std::string(extension);
  return is_date(date) ? *date + " " + tail : tail;
}

std::string safe_file_name(std::string_view text) {
  const std::string mapped = map_characters(lossy_utf8(text));
  std::string joined;
  for (std::string_view word : split_on_white_space(mapped)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  std::string name(cut_to_bytes(joined, TITLE_BYTES));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty() || is_reserved_name(name)) return "Clip";
  return name;
}

std::string clip_handout_name(LibraryDb& db, bool mov, int64_t clip_id) {
  auto clip = get_clip(db, clip_id);
  if (!clip || !*clip) return fallback_name(mov);
  std::optional<std::string> own_extension;
  // Only a ready render's extension counts; it then wins over `mov`, so the name fits the file
  // that exists.
  if ((*clip)->file_path && (*clip)->status == RenderStatus::ready)
    own_extension = extension_of_name((*clip)->file_path->filename().string());
  auto pieces = clip_item_tree(db, clip_id);
  if (!pieces) return fallback_name(mov);
  // A single ungrouped piece with nothing struck is named by its VOD's date and title and the
  // clip's range; other clips go by their own title.
  const bool plain = pieces->size() == 1 && pieces->front().struck.empty() && !pieces->front().group;
  if (plain) {
    auto vod = get_vod(db, (*clip)->vod_id);
    if (!vod || !*vod) return fallback_name(mov);
    std::string name = clip_file_name((*vod)->published, (*vod)->title, (*clip)->start, (*clip)->end,
                                      (*vod)->audio_only, mov);
    // rfind meets the dot before the extension, not the one inside "01.500s".
    if (own_extension) name = name.substr(0, name.rfind('.')) + "." + *own_extension;
    return name;
  }
  bool audio = true;
  for (const TreePiece& piece : *pieces) {
    auto vod = get_vod(db, piece.vod_id);
    if (!vod || !*vod || !(*vod)->audio_only) {
      audio = false;
      break;
    }
  }
  auto title = clip_title(db, clip_id);
  if (!title) return fallback_name(mov);
  const std::string extension =
      own_extension ? *own_extension : audio ? (mov ? "wav" : "m4a") : (mov ? "mov" : "mp4");
  return safe_file_name(title->value_or("")) + "." + extension;
}

Result<fs::path> unique_handout_path(const fs::path& root, int64_t clip_id, const fs::path& file,
                                     std::string_view name, bool copy_allowed) {
  const fs::path folder = clip_dir(root, clip_id);
  const size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  struct stat file_info {};
  if (::stat(file.c_str(), &file_info) != 0)
    return fail(system_error(errno).context("look at " + home_relative(file.string())));
  for (int n = 1; n <= LAST_CANDIDATE; ++n) {
    const std::string candidate =
        n == 1 ? std::string(name)
               : std::string(stem) + " (" + std::to_string(n) + ")." + std::string(extension);
    const fs::path path = folder / candidate;
    WQ_TRY(const auto there, look_at(path));
    if (there) {
      // Already handed out under this name, so the same path is given again and no second copy is
      // made.
      if (same_regular_file(*there, file_info)) return path;
      continue;
    }
    std::error_code error;
    // Made only now that a free name is known, so reusing an earlier copy or failing to look
    // leaves no new folder.
    fs::create_directories(folder, error);
    if (error) return fail(system_error(error.value()).context("make the folder " + home_relative(folder.string())));
    // A hard link takes no extra space for the data and outlives the render's own name, but needs
    // both on one file system.
    fs::create_hard_link(file, path, error);
    if (!error) return path;
    if (!copy_allowed) {
      std::error_code ignored;
      fs::remove(folder, ignored);  // only when empty
      return fail(system_error(error.value()).context("link the clip's file"));
    }
    WQ_CHECK(copy_with_time(file, file_info, path));
    return path;
  }
  return fail("no free name for the clip's file in " + home_relative(folder.string()));
}

// Has no failure to report to its caller: when no name can be placed, the reason goes to stderr
// and the render's own path is returned.
fs::path hand_out_clip_file(const fs::path& root, int64_t clip_id, const fs::path& file, std::string_view name) {
  auto handed = unique_handout_path(root, clip_id, file, name, true);
  if (handed) return *handed;
  std::fprintf(stderr, "clip %lld: handing out its file as %.*s: %s\n", static_cast<long long>(clip_id),
               static_cast<int>(name.size()), name.data(), handed.error().text().c_str());
  return file;
}

}  // namespace wq
