/*
 * Brings dropped virtual files into the library in two stages. receive_dropped_files begins a
 * ReceivedFile for each on the caller's thread and hands those that began to one background
 * thread, where fetch reads, finishes and stores them in order. A file that fails at any step is
 * reported and skipped, so the rest still go on.
 */
#include "desktop/drop_target/receive_drop.h"

#include <pthread.h>

#include <cstdio>

#include "core/base/utf8.h"
#include "core/store/paths.h"
#include "core/vod_library/add_vod.h"
#include "desktop/drop_target/received_file.h"
#include "desktop/drop_target/virtual_file_reader.h"
#include "desktop/vod_library/after_add.h"
#include "desktop/vod_library/library_intake.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {
namespace {

// Runs on the caller's thread when a receive can't begin and on the fetch thread after that. The
// name is made valid UTF-8 because nlohmann's dump() throws on other bytes.
void emit_failed(EventSink& events, const std::string& name, const std::string& why) {
  nlohmann::ordered_json failed;
  failed["kind"] = "failed";
  failed["name"] = lossy_utf8(name);
  failed["why"] = why;
  events.emit("received", failed);
}

struct Pending {
  VirtualFile file;
  ReceivedFile receive;
};

std::string why_not_read(const ReadError& error) {
  if (std::holds_alternative<ReadNotGiven>(error)) return "The app it came from didn't hand it over.";
  if (const auto* not_written = std::get_if<ReadNotWritten>(&error))
    return why_not_received(not_written->error);
  // No sentence for a canceled read: fetch moves on before it asks for one.
  return {};
}

void fetch(const std::shared_ptr<CoreState>& core, const std::shared_ptr<VodLibraryState>& own,
           EventSink& events, std::vector<Pending>& pending) {
  // Linux allows thread names of 15 characters, which this one fills; a longer name would be
  // refused and not set.
  pthread_setname_np(pthread_self(), "dragndrop-fetch");
  bool opened = false;
  for (Pending& each : pending) {
    ReceivedFile& receive = each.receive;
    // A cancel on the job list ends a read however the source stalls, so
    // the files after it still come.
    auto read = read_virtual_file(
        each.file.uri, [&](std::string_view bytes) { return receive.write(bytes); }, receive.cancel_flag(),
        [&](uint64_t size) { receive.set_expected(size); });
    if (!read) {
      // A cancel can show up in three places: the reader's own error, the receive's flag, or a
      // write that failed because of it. Each must count, or the page would be told of a failure
      // the user asked for.
      bool canceled = std::holds_alternative<ReadCanceled>(read.error()) || receive.canceled() ||
                      (std::holds_alternative<ReadNotWritten>(read.error()) &&
                       std::get<ReadNotWritten>(read.error()).error.is_canceled());
      std::string text = read_error_text(read.error());
      (void)receive.finish(fail(Error(text)));
      // Comes after finish(), so a canceled receive is ended like a failed one.
      if (canceled) continue;
      std::fprintf(stderr, "%s wasn't received: %s\n", receive.name().c_str(), text.c_str());
      emit_failed(events, receive.name(), why_not_read(read.error()));
      continue;
    }
    std::string name = receive.name();
    auto whole = receive.finish({});
    if (!whole) {
      // A cancel may also arrive after the last byte was read, and then only finish() reports it.
      if (whole.error().is_canceled()) continue;
      std::fprintf(stderr, "%s wasn't received: %s\n", name.c_str(), whole.error().text().c_str());
      emit_failed(events, name, why_not_received(whole.error()));
      continue;
    }
    auto stored = receive_file(library_intake(*core), whole->string());
    if (!stored) {
      std::fprintf(stderr, "%s was received but couldn't be added: %s\n", name.c_str(),
                   stored.error().text().c_str());
      // The file is complete but no VOD was made from it, so it is removed here.
      std::error_code ignored;
      std::filesystem::remove(*whole, ignored);
      emit_failed(events, name, "It isn't a video Wrenquill can read.");
      continue;
    }
    vod_added(core, *own, events, *stored);
    // exchange returns the old value, so only the first stored file gets past this line. If the
    // first of three files fails, the second is opened and the third is added without an "open".
    if (std::exchange(opened, true)) continue;
    nlohmann::ordered_json open;
    open["kind"] = "open";
    open["vod"] = stored->record.id;
    events.emit("received", open);
  }
}

}  // namespace

void receive_dropped_files(const std::shared_ptr<CoreState>& core,
                           const std::shared_ptr<VodLibraryState>& own, EventSink& events,
                           const std::vector<VirtualFile>& files) {
  auto pending = std::make_shared<std::vector<Pending>>();
  const std::filesystem::path incoming = incoming_dir(core->paths.root);
  for (const VirtualFile& file : files) {
    auto receive = ReceivedFile::begin(core->jobs, incoming, file.name, std::nullopt);
    if (!receive) {
      std::fprintf(stderr, "%s couldn't be received: %s\n", file.name.c_str(),
                   receive.error().text().c_str());
      emit_failed(events, file.name, why_not_received(receive.error()));
      continue;
    }
    pending->push_back({file, std::move(*receive)});
  }
  // When no receive could begin, each failure has been told already and no thread is needed.
  if (pending->empty()) return;
  // The sources may be slow (a phone, a network share): never read on the
  // main thread.
  own->background.start([core, own, events = &events, pending] { fetch(core, own, *events, *pending); });
}

}  // namespace wq
