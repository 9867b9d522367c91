#include "desktop/annotations/annotations_commands.h"

#include "core/annotations/annotation_rows.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/commands/registry.h"

namespace wq {

namespace {

// null for a VOD without a row (never imported, or no such VOD).
Result<Answer> vod_annotations(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  auto stored = db_blocking(context, [&](LibraryDb& db) { return read_annotations(db, vod_id); });
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return Answer::null();
  return Answer::of(vod_annotations_json(**stored));
}

}  // namespace

void register_annotations_commands(CommandRegistry& registry) {
  registry.add("vod_annotations", vod_annotations);
}

}  // namespace wq
