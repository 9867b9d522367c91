#pragma once
// VODs whose annotations were imported, for the page's tests and benchmarks
// of the chapters and highlights pane, the cast and the streamer card: each
// annotations file becomes a VOD of its source (platform, id, channel, title,
// length and recording start) with the file's chapters and highlights as
// imported marks and its cast, activity, points of view and contexts as the
// VOD's stored annotations. The first VOD plays in the page: it is a local
// media file instead of the source's video, with the source's channel and
// start, or, with `site_video`, the source's VOD whose video was downloaded
// (the media file copied into the library's media folder), which the file
// host can hold annotations for.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/annotations/annotation_rows.h"
#include "core/annotations/annotations_file.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_files.h"

namespace wq::bench {

inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("read " + path.string(), Error("the file can't be opened"));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::string people_json(const std::vector<std::string>& cast) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& name : cast) list.push_back(name);
  return list.dump();
}

// The VOD's page on its site, as link resolution would give it.
inline std::string video_page(const Source& source) {
  if (source.platform == "twitch") return "https://www.twitch.tv/videos/" + source.id;
  if (source.platform == "youtube") return "https://www.youtube.com/watch?v=" + source.id;
  return "https://kick.com/" + source.channel.value_or("channel") + "/videos/" + source.id;
}

// The file's chapters and highlights as imported marks and its other parts
// as the VOD's stored annotations, as an import leaves them.
inline Result<void> store_as_imported(LibraryDb& db, int64_t vod, const AnnotationsFile& file) {
  WQ_TRY(const auto whole, whole_clip_of_vod(db, vod));
  int made = 0;
  auto insert = [&](const char* kind, double at, double end, const std::string& text,
                    std::optional<std::string> category, std::optional<std::string> note,
                    std::optional<std::string> icon, std::optional<std::string> people) {
    // `end` 0 is a mark without an end.
    const std::optional<int64_t> end_at = end > 0 ? std::optional(flicks_from_seconds(end)) : std::nullopt;
    return db.conn.run(
        "INSERT INTO marks (clip_id, vod_id, kind, at, text, end_at, category, note, source, people, icon, "
        "imported_as, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'annotations', ?9, ?10, ?11, 0)",
        whole.value_or(0), vod, kind, flicks_from_seconds(at), text, end_at, category, note, people, icon,
        std::string(kind) + "-" + std::to_string(++made));
  };
  const auto optional = [](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
  };
  for (const AnnotatedChapter& chapter : file.chapters)
    WQ_CHECK(insert("chapter", chapter.start, 0, chapter.title, std::nullopt, std::nullopt, chapter.icon,
                    std::nullopt));
  for (const Highlight& highlight : file.highlights) {
    // A highlight that ends where it starts has no end.
    const double end = highlight.end > highlight.start ? highlight.end : 0;
    WQ_CHECK(insert("highlight", highlight.start, end, highlight.title, optional(highlight.kind),
                    optional(highlight.why), std::nullopt, people_json(highlight.cast)));
  }
  return write_vod_annotations(db, vod, vod_annotations_row(file));
}

// Writes one VOD per file; answers their ids in order.
inline std::vector<int64_t> write_annotated_vods(const std::shared_ptr<LockedLibrary>& shared,
                                                 const std::filesystem::path& media,
                                                 const std::vector<std::filesystem::path>& files,
                                                 bool site_video = false) {
  LibraryDb& db = shared->db;
  std::vector<int64_t> vods;
  for (const std::filesystem::path& path : files) {
    const AnnotationsFile file = must(parse_annotations_bytes(read_whole(path)), "read the annotations file");
    const bool local = vods.empty() && !site_video;
    const bool downloaded = vods.empty() && site_video;
    const std::string media_path = std::filesystem::absolute(media).string();
    VodInfo info;
    info.platform = local ? "local" : file.source.platform;
    info.platform_id = local ? media_path : file.source.id;
    info.url = local ? media_path : video_page(file.source);
    info.title = file.source.title.value_or(path.stem().string());
    info.channel = file.source.channel;
    info.channel_login = file.source.channel;
    info.duration = file.source.duration;
    info.started_at = file.source.recorded_at;
    const int64_t vod = must(insert_vod(info, db), "insert an annotated VOD");
    vods.push_back(vod);
    if (local)
      must(db.conn.run("UPDATE vods SET source_path = ?2 WHERE id = ?1", vod, media_path), "set its file");
    if (downloaded) {
      const std::string ext = media.extension().string().substr(1);
      const std::filesystem::path kept = media_file_with_ext(db.paths.root, vod, ext);
      std::filesystem::create_directories(media_dir(db.paths.root));
      std::filesystem::copy_file(media, kept, std::filesystem::copy_options::overwrite_existing);
      // Recorded as a download records it (its path beside the extension), so
      // that the program settling its files at start finds it.
      must(set_vod_video_file(db, vod, path_text(kept)), "set its video");
    }
    must(in_transaction(db.conn, sql::TransactionKind::immediate,
                        [&] { return store_as_imported(db, vod, file); }),
         "store the annotations");
  }
  return vods;
}

}  // namespace wq::bench
