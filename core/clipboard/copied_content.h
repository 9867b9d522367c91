#pragma once
// The app clipboard's content: what the last copy read out of the library
// as self-contained documents (a paste still works after the originals
// changed or went), the text the page wrote to the system clipboard for it,
// and the clips a cut hid that wait to be pasted back. A copied clip whose
// render was finished carries that file, so a paste can copy it instead of
// cutting the clip again.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/file_facts.h"
#include "core/clipboard/paste.h"
#include "core/clips/clip_encoding.h"
#include "core/edits/put_into_edit.h"
#include "core/store/library_db.h"

namespace wq {

// A copied clip's finished render as it was when copied.
struct ReadyFile {
  std::filesystem::path path;
  std::vector<ContentItem> items;
  std::optional<std::filesystem::path> picture;
  std::uint64_t size = 0;
  FileTime modified;
  std::optional<ClipEncoding> encoding;
};

struct CopiedItem {
  CopiedDoc doc;
  std::optional<ReadyFile> ready;
};

struct CopiedContent {
  std::vector<CopiedItem> docs;
  std::string text;          // what the page wrote to the system clipboard; empty until it says
  std::vector<int64_t> cut;  // each once, in the order they were cut

  // The rendered files the copied clips hold.
  std::vector<std::filesystem::path> held_files() const;
  bool is_cut(int64_t clip_id) const;
  void note_cut(const std::vector<int64_t>& clip_ids);
};

// The copied document of one put. Fails with "That clip is gone.", "That VOD
// is gone.", "How long “…” is isn't known yet.", "Nothing of the edit plays
// there.", "A clip has to end after it starts.", "That's past the end of the
// video." or a library error.
Result<CopiedItem> copy_put_item(LibraryDb& db, const Put& put);

// What the page learns of a copied document: kind, title, first piece,
// pieces and playing length.
Result<nlohmann::ordered_json> copy_summary(LibraryDb& db, const CopiedDoc& doc);

}  // namespace wq
