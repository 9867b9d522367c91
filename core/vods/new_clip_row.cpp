/*
 * Inserts the clip and its render row in two statements, the second keyed by the rowid of the
 * first, and returns that id or the first error.
 */
#include "core/vods/new_clip_row.h"

#include "core/base/unix_time.h"

namespace wq {

Result<int64_t> new_clip_row(sql::Connection& conn, std::string_view title, std::optional<int64_t> bar_of) {
  // Takes the larger of the counter's next and the top clip id plus one: next 8 with top id 9
  // gives 10.
  constexpr std::string_view next_id =
      "(SELECT max(next, (SELECT coalesce(max(id), 0) + 1 FROM clips)) FROM clip_ids)";
  const int64_t now = unix_now_seconds();
  Result<void> inserted;
  if (bar_of) {
    inserted = conn.run(
        std::string("INSERT INTO clips (id, title, created_at, bar_of, bar_position) VALUES (") +
            std::string(next_id) +
            ", ?1, ?2, ?3, (SELECT coalesce(max(bar_position), 0) + 1 FROM clips WHERE bar_of = ?3))",
        title, now, *bar_of);
  } else {
    // One below the smallest position: 0 and 1 on file give -1, as does an empty table.
    inserted =
        conn.run(std::string("INSERT INTO clips (id, title, created_at, position) VALUES (") +
                     std::string(next_id) + ", ?1, ?2, (SELECT coalesce(min(position), 0) - 1 FROM clips))",
                 title, now);
  }
  if (!inserted) return fail(std::move(inserted.error()));
  const int64_t id = conn.last_insert_rowid();
  if (auto render = conn.run("INSERT INTO renders (clip_id) VALUES (?1)", id); !render)
    return fail(std::move(render.error()));
  return id;
}

}  // namespace wq
