#pragma once
// Which files show the pictures of a VOD over a time range. A VOD with a
// playable file of its own (its local source file or its downloaded video)
// is covered whole by it; otherwise its footage is a set of pieces: the
// rendered files of its bar clips, finished footage downloads in the footage
// folder, and the growing file of the footage download in progress.
//
// Every comparison of a range with a piece allows 1 ms. A footage file or
// running download whose range starts at s > 0 is used only from s + 10 s on
// (its first seconds are the margin a download adds before the wanted range).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/footage/footage_key.h"
#include "core/store/library_db.h"

namespace wq {

struct FootagePiece {
  double start = 0;  // seconds of VOD time: the first time it is used for
  double end = 0;    // the end of its usable range
  // The file, or the footage address of the download in progress.
  std::string location;
  // For footage files and the download in progress; none for a bar clip's
  // file and for the VOD's own file.
  std::optional<std::string> key;
  // The VOD time shown at the file's time 0: a reader seeks to t - origin.
  double origin = 0;

  bool operator==(const FootagePiece&) const = default;
};

struct WholeVodFile {
  std::filesystem::path path;
};
struct NoSuchVod {};
using FootageSources = std::variant<WholeVodFile, std::vector<FootagePiece>, NoSuchVod>;

struct FoundFootage {
  std::string location;
  std::optional<std::string> key;
  double origin = 0;

  bool operator==(const FoundFootage&) const = default;
};

// What the lookups need besides the library: the library root, the media
// server's address for the growing file, and a copy of the download in
// progress.
struct FootagePlaces {
  std::filesystem::path root;
  std::string media_base_url;  // "http://127.0.0.1:<port>"
  std::string footage_token;
  std::function<std::optional<RunningFootage>()> running;
};

// "<base url>/<footage token>/footage/<key>"
std::string footage_url(const FootagePlaces& places, std::string_view key);

// The sources of a VOD, pieces in the order: ready bar clips in bar order,
// then footage files in the folder's listing order.
Result<FootageSources> footage_sources(LibraryDb& db, const std::filesystem::path& footage_folder,
                                       std::int64_t vod_id);

// One file that covers the whole of [from, to]; library errors are dropped
// (the download in progress may still answer). Using a footage file sets its
// time, which keeps it from the tidy sweep.
std::optional<FoundFootage> find_footage(const FootagePlaces& places, LibraryDb& db, std::int64_t vod_id,
                                         double from, double to);

// Files that cover [from, to) one after another in time order; gaps no
// source covers are left out, and the list is empty when nothing covers the
// range.
std::vector<FootagePiece> footage_for_range(const FootagePlaces& places, LibraryDb& db, std::int64_t vod_id,
                                            double from, double to);

}  // namespace wq
