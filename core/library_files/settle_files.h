#pragma once
// Settling the library's files at start. Every file a row records (a VOD's
// extracted audio, kept video and received file, a stretch's audio, a clip's
// rendered file) has one place, named by its owner's id and extension; a row
// may still point at an older place, or at a file whose move failed at an
// earlier start. Settling first deletes the `.settling` files an interrupted
// run left, then moves each recorded file to its place and records that.
//
// What it never does: touch a file outside the library root (a rendered
// file in the user's Videos folder is hard-linked in, never moved), move a
// user's own file that the library only refers to, or replace a file that
// already lies at a place (that row keeps pointing where its file is and the
// conflict is reported). Each file moves by one rename and each row update is
// its own statement, so a crash at any point leaves every file where the
// row points or at its place, where the next start finds it.
//
// Runs once on the start-up thread, after the library opened and before any
// job runs; nothing else may use the library or its folders meanwhile.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/file_ops.h"
#include "core/store/library_db.h"
#include "core/store/paths.h"
#include "core/store/sqlite.h"

namespace wq {

// Settles every kind of recorded file in turn, using the library's read-write
// connection. A row that can't be settled writes one line to standard error
// ("VOD 12's kept video: not moved to where it goes now: <error>") and is
// tried again at the next start; the result then is the error "<n> not
// moved, left for the next start". A failure to read a kind's rows stops
// settling with that database error. The caller prints the error and starts
// anyway.
Result<void> settle_library_files(sql::Connection& conn, const LibraryPaths& paths,
                                  FileOps& ops = real_file_ops());

// The same on an opened library, with its folders.
Result<void> settle_library_files(LibraryDb& db, FileOps& ops = real_file_ops());

// Deletes the `.settling` files (not folders, not links) directly in the work,
// media, received and clips folders. Failures are ignored.
void delete_settling_files(const std::filesystem::path& root, FileOps& ops = real_file_ops());

}  // namespace wq
