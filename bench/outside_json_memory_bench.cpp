// The peak memory that reading outside JSON files adds, against the files'
// sizes: an annotations file made of empty objects (below its 64 MiB cap,
// refused as it is read), and annotations files whose chat files beside them
// grow to 200 MB, read and imported into a library with their chat, and
// chat files of one text of 100 MiB to 400 MiB. Each
// figure is the rise of the process's peak resident memory (VmHWM, set back
// before each file) over what it held before.
//
//   outside_json_memory_bench [folder = a new one under /tmp]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/synthetic_library.h"
#include "core/annotations_import/annotations_disk_file.h"
#include "core/annotations_import/annotations_import.h"
#include "core/base/number_text.h"
#include "core/chat/chat_rows.h"

namespace {

using namespace wq;
using namespace wq::bench;

std::uint64_t peak_resident_bytes(bool reset = false) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

std::string megabytes(std::uint64_t bytes) {
  return fixed_decimal(static_cast<double>(bytes) / 1e6, 1);
}

std::string annotations_text(const std::string& id, const std::string& produced) {
  return R"({"format":"wrenquill-annotations","version":1,"produced":)" + produced +
         R"(,"source":{"platform":"twitch","id":")" + id +
         R"(","duration":36000},"transcript":{"segments":[]},"chapters":[],"highlights":[],"cast":[],)"
         R"("activity":[]})";
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A chat file of about `bytes`: messages of a few words each, some with an
// emote, every one with its colour.
std::uint64_t write_chat_file(const std::filesystem::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << '[';
  std::uint64_t written = 1;
  for (std::uint64_t k = 0; written < bytes; ++k) {
    std::string message = k ? "," : "";
    message += R"({"time":)" + std::to_string(k / 10) + "." + std::to_string(k % 10) +
               R"(,"author":"viewer)" + std::to_string(k % 997) +
               R"(","color":"#1E90FF","parts":[{"type":"text","text":"message )" + std::to_string(k) +
               R"( says hello to everyone in chat"})";
    if (k % 4 == 0) message += R"(,{"type":"emote","name":"Kappa","url":"https://emotes.test/25/1.0"})";
    message += "]}";
    out << message;
    written += message.size();
  }
  out << ']';
  return written + 1;
}

void report(const char* what, std::uint64_t file_bytes, std::uint64_t rise, const std::string& outcome) {
  std::printf("  %-34s %8s MB file, peak rise %8s MB (%s x the file)  %s\n", what,
              megabytes(file_bytes).c_str(), megabytes(rise).c_str(),
              fixed_decimal(static_cast<double>(rise) / static_cast<double>(file_bytes), 2).c_str(),
              outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char made[] = "/tmp/wq-json-memory-XXXXXX";
    if (!::mkdtemp(made)) return 1;
    folder = made;
  }
  std::filesystem::create_directories(folder);

  std::printf("outside JSON files: peak memory added while reading (and importing)\n");
  {
    std::string produced = "[";
    while (produced.size() < 63'000'000) produced += "{},";
    produced += "{}]";
    const auto path = folder / "empty-objects.json";
    write_text(path, annotations_text("1", produced));
    const std::uint64_t size = std::filesystem::file_size(path);
    produced.clear();
    produced.shrink_to_fit();
    const std::uint64_t before = peak_resident_bytes(true);
    auto read = read_disk_annotations(path);
    const std::uint64_t rise = peak_resident_bytes() - before;
    report("annotations of empty objects", size, rise, read ? "read" : read.error().text());
    std::filesystem::remove(path);
  }

  LibraryDb db = must(open_library(bench_library_paths(folder / "library")), "open the library");
  int file_number = 0;
  for (const std::uint64_t chat_bytes : {25'000'000ull, 50'000'000ull, 100'000'000ull, 200'000'000ull}) {
    const std::string id = std::to_string(3'000'000'000ull + ++file_number);
    const auto path = folder / ("show-" + id + ".json");
    write_text(path, annotations_text(id, "null"));
    const std::uint64_t size = write_chat_file(*chat_file_beside(path), chat_bytes);
    const std::uint64_t before = peak_resident_bytes(true);
    auto read = read_disk_annotations(path);
    if (!read) {
      report("chat file", size, peak_resident_bytes() - before, read.error().text());
      continue;
    }
    ChatFile chat = std::move(*read->chat);
    ImportRequest request{std::nullopt, std::move(read->file), std::nullopt};
    request.chat = [&chat](const ImportedChatSink& sink) {
      return read_chat_messages(chat.bytes, chat.shown, sink);
    };
    auto imported = store_annotations(db, request);
    const std::uint64_t rise = peak_resident_bytes() - before;
    std::string outcome = "refused";
    if (imported) {
      const auto rows =
          db.conn.query_int64("SELECT count(*) FROM chat WHERE vod_id = ?1", imported->vod.id).value_or(0);
      outcome = "imported, " + std::to_string(rows.value_or(0)) + " messages";
    } else {
      outcome = imported.error().text();
    }
    report("chat file read and imported", size, rise, outcome);
    std::filesystem::remove(path);
    std::filesystem::remove(*chat_file_beside(path));
  }
  // A chat file of one message whose text is the whole file: refused for
  // its length, and read no further than that.
  for (const std::uint64_t text_bytes : {100ull << 20, 200'000'000ull, 400ull << 20}) {
    const std::string id = std::to_string(3'000'000'000ull + ++file_number);
    const auto path = folder / ("show-" + id + ".json");
    write_text(path, annotations_text(id, "null"));
    std::uint64_t size = 0;
    {
      std::ofstream out(*chat_file_beside(path), std::ios::binary);
      const std::string head = R"([{"time":1,"author":"A","parts":[{"type":"text","text":")";
      const std::string tail = R"("}]}])";
      const std::string block(1 << 20, 'x');
      out << head;
      for (std::uint64_t written = 0; written < text_bytes; written += block.size())
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), text_bytes - written)));
      out << tail;
      size = head.size() + text_bytes + tail.size();
    }
    const std::uint64_t before = peak_resident_bytes(true);
    auto read = read_disk_annotations(path);
    report("chat file of one long text", size, peak_resident_bytes() - before,
           read ? "read" : read.error().text());
    std::filesystem::remove(path);
    std::filesystem::remove(*chat_file_beside(path));
  }
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
