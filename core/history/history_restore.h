#pragma once
// Putting a document back into the state one recorded step saw before (undo)
// or after (redo) its change: the VOD's marks or the edit's own content, then
// its bar, planned clip by clip (bar_plan.h) and put back into the target's
// order. The caller runs it in one transaction: a failure halfway rolls all
// of it back. What touches files, the clips job, the app clipboard and the
// page waits for the commit and is handed back as `RestoreWork`.

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_encoding.h"
#include "core/clips/clip_removal.h"
#include "core/history/doc_snapshot.h"
#include "core/store/library_db.h"

namespace wq {

// What the app clipboard holds, as the restore asks it: the rendered files of
// its copied clips, and the clips a cut hid that wait to be pasted back.
struct ClipboardFacts {
  std::vector<std::filesystem::path> held_files;
  std::vector<int64_t> cut;
};

struct RestoreWork {
  std::vector<RemovedClip> removed;                 // rows deleted: files, picture, `clip-removed`
  std::vector<int64_t> hidden_as_cut;               // hidden because the clipboard holds their file
  std::vector<int64_t> shown_again;                 // cut clips brought back
  std::vector<int64_t> changed;                     // content replaced: its running render stops, queued once
  std::vector<int64_t> made;                        // made anew: queued
  std::vector<std::pair<int64_t, int64_t>> id_map;  // (snapshot id, new id) of the clips made anew
};

// Whether the path is one of the held files, compared component by component.
bool holds_file(const std::vector<std::filesystem::path>& held, const std::filesystem::path& file);

// Restores `target` over the document, `left` being the snapshot the step
// leaves. Fails with "That clip is gone.", "That VOD is gone." or a library
// error.
Result<RestoreWork> restore_document(LibraryDb& db, const Doc& doc, const DocSnapshot& left,
                                     const DocSnapshot& target, const ClipboardFacts& clipboard,
                                     const ClipEncoding& encoding);

// Gives the clip the content and, when its render no longer fits the
// content or the encoding, sends the render back to waiting.
Result<void> restore_clip_content(LibraryDb& db, int64_t clip_id, const ClipContent& content,
                                  const ClipEncoding& encoding);

}  // namespace wq
