/*
 * Answers the annotations commands that are called by name: reading, fetching, importing and
 * checking a VOD's annotations, and handing on the host's streamer documents. Each handler takes
 * its arguments and shared state from the context, moves database, disk and network work to
 * db_blocking or on_blocking_pool, and turns the result into an Answer or an error. The work
 * lambdas refer to the handler's locals, so a handler has to wait for its result before it
 * returns.
 */
#include "desktop/annotations/annotations_commands.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/annotations/annotation_rows.h"
#include "core/annotations_import/annotations_disk_file.h"
#include "core/annotations_import/annotations_offer.h"
#include "core/base/json_text.h"
#include "core/base/white_space.h"
#include "core/net/host_failure.h"
#include "core/vods/vod_rows.h"
#include "desktop/annotations/annotations_checks.h"
#include "desktop/annotations/annotations_import_steps.h"
#include "desktop/annotations/library_check.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/commands/registry.h"

namespace wq {

namespace {

// null for a VOD without a row (never imported, or no such VOD).
Result<Answer> vod_annotations(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  auto stored = db_blocking(context, [&](LibraryDb& db) { return read_annotations(db, vod_id); });
  if (!stored) return fail(std::move(stored.error()));
  // A failed read is an error, but a missing row is an ordinary answer.
  if (!*stored) return Answer::null();
  return Answer::of(vod_annotations_json(**stored));
}

// The common end of both ways to import, so a fetched file and one from disk answer in the same
// form.
Result<Answer> import_answer(Result<ImportedVod> imported) {
  if (!imported) return fail(std::move(imported.error()));
  return Answer::of(import_answer_json(*imported));
}

Result<Answer> fetch_annotations(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  return import_answer(
      on_blocking_pool(context, [&] { return fetch_vod_annotations(**core, context.events(), vod_id); }));
}

// A file on the user's disk, with its chat file when one lies beside it.
Result<Answer> import_annotations_file(CommandContext& context) {
  const std::filesystem::path path = context.args().get<std::string>("path");
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  // Reading the file and importing it are one piece of work on the pool, since both can take long.
  return import_answer(on_blocking_pool(context, [&]() -> Result<ImportedVod> {
    auto read = read_disk_annotations(path);
    if (!read) return fail(std::move(read.error()));
    ImportRequest request{std::nullopt, std::move(read->file), std::nullopt};
    // The chat is handed over as a function that reads it when the import asks for it. The shared
    // pointer keeps its bytes alive for as long as that function exists, and copying the function
    // doesn't copy them.
    if (read->chat)
      request.chat = [chat =
                          std::make_shared<ChatFile>(std::move(*read->chat))](const ImportedChatSink& sink) {
        return read_chat_messages(chat->bytes, chat->shown, sink);
      };
    return finish_annotations_import(**core, context.events(), request);
  }));
}

Result<Answer> annotations_offer(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  auto offer = db_blocking(context, [&](LibraryDb& db) { return read_annotations_offer(db, vod_id); });
  if (!offer) return fail(std::move(offer.error()));
  return Answer::of(annotations_offer_json(*offer));
}

// Asks the file host now, when the VOD's site can have annotations and the
// settings allow asking.
Result<Answer> check_annotations(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  CoreState& state = **core;
  // The library is taken anew for each read and let go in between, so that it isn't held while the
  // host is asked.
  return on_blocking_pool(context, [&]() -> Result<Answer> {
    auto vod = state.library.with([&](LibraryDb& db) { return get_vod(db, vod_id); });
    if (!vod) return fail(std::move(vod.error()));
    if (!*vod) return fail("That VOD is gone.");
    const bool can_have = can_have_annotations((*vod)->platform);
    // The site is judged first, so a local VOD doesn't even cause a read of the settings file.
    const bool asked = can_have && asks_for_annotations(state);
    if (asked) {
      auto answer = ask_host_for_vod_annotations(state, context.events(), vod_id, (*vod)->platform,
                                                 (*vod)->platform_id);
      // Transient errors are failures at the host and get the sentence about the connection;
      // others, such as a failed store, keep their own text.
      if (!answer && answer.error().is_transient())
        return fail(connection_sentence("Couldn't check for a Wrenquilling", answer.error().message()));
      if (!answer) return fail("Couldn't check for a Wrenquilling: " + answer.error().text());
    }
    // Read after the ask, so the offer includes what was just stored. When nothing was asked it
    // shows the state already known.
    auto offer = state.library.with([&](LibraryDb& db) { return read_annotations_offer(db, vod_id); });
    if (!offer) return fail(std::move(offer.error()));
    nlohmann::ordered_json answer;
    answer["asked"] = asked;
    answer["can_have"] = can_have;
    answer["offer"] = annotations_offer_json(*offer);
    return Answer::of(std::move(answer));
  });
}

// A streamer id names a card only when it is 1 to 64 of a-z, 0-9, "_" and
// "-", beginning with a letter or digit; nothing else is ever put in a path.
bool is_streamer_id(std::string_view id) {
  // The empty case has to come before front(), which is undefined on an empty string. 64
  // characters pass and 65 don't.
  if (id.empty() || id.size() > 64) return false;
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(id.front())) return false;
  return std::ranges::all_of(id, [&](char c) { return lower_or_digit(c) || c == '_' || c == '-'; });
}

// A document of the file host handed on as it is, or null when the settings
// don't allow asking or the host hasn't it.
Result<Answer> file_host_document(CommandContext& context,
                                  const std::function<std::optional<std::string>()>& url,
                                  std::uint64_t limit) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  return on_blocking_pool(context, [&]() -> Result<Answer> {
    // The setting is read before the address is built, so with asking off no request is made,
    // whatever the id.
    if (!asks_for_annotations(**core)) return Answer::null();
    const auto address = url();
    // No address means the request can't name a document, which is answered like one the host
    // doesn't have.
    if (!address) return Answer::null();
    auto document = file_host_get_json(*address, limit);
    // Three outcomes: a failed request is an error, a document the host lacks is null, and the
    // rest is passed on.
    if (!document) return fail(std::move(document.error()));
    if (!*document) return Answer::null();
    return Answer::of(take_as_ordered_json(std::move(**document)));
  });
}

Result<Answer> streamer_index(CommandContext& context) {
  // The index may be up to 16 MiB, 64 times the 256 KiB allowed for a card.
  return file_host_document(
      context, [] { return file_host_base() + "/streamers.json"; }, 16ull << 20);
}

Result<Answer> streamer_card(CommandContext& context) {
  const auto id = context.args().get<std::string>("id");
  return file_host_document(
      context,
      [&]() -> std::optional<std::string> {
        const std::string base = file_host_base();
        // A view into id, which lives until the handler returns; the address below copies it.
        const std::string_view trimmed = trim_white_space(id);
        if (!is_streamer_id(trimmed)) return std::nullopt;
        return base + "/streamers/" + std::string(trimmed) + ".json";
      },
      256ull << 10);
}

Result<Answer> check_library_annotations_command(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto work = context.state<AnnotationsWork>();
  if (!work) return fail(work.error());
  auto checked =
      on_blocking_pool(context, [&] { return check_library_annotations(**core, **work, context.events()); });
  // All failures get the same beginning here, transient ones too, unlike in check_annotations.
  if (!checked) return fail("Couldn't check for a Wrenquilling: " + checked.error().text());
  return Answer::of(library_check_json(*checked));
}

}  // namespace

// The names are what callers use, so changing one breaks its callers even though the code still
// builds.
void register_annotations_commands(CommandRegistry& registry) {
  registry.add("vod_annotations", vod_annotations);
  registry.add("fetch_annotations", fetch_annotations);
  registry.add("import_annotations_file", import_annotations_file);
  registry.add("annotations_offer", annotations_offer);
  registry.add("check_annotations", check_annotations);
  registry.add("check_library_annotations", check_library_annotations_command);
  registry.add("streamer_index", streamer_index);
  registry.add("streamer_card", streamer_card);
}

}  // namespace wq
