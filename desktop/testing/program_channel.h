#pragma once
// Calls the commands of a program run under test over its command channel,
// as the page does: the channel, its secret and the page's origin come from
// the channel file the run writes (a window-less run, or the test-only
// program that writes it beside its window), each call on a connection of
// its own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/testing/program_run.h"

namespace wq::testing {

class ProgramChannel {
 public:
  // Waits for the run's channel file (at most a minute, or until the run
  // ends) and reads it.
  static std::optional<ProgramChannel> open(const std::filesystem::path& file, ProgramRun& run);

  struct Answer {
    int status = 0;        // 200 answered; 400 an error sentence; 0 no answer
    nlohmann::json value;  // the JSON answered, or the error sentence
    std::string bytes;     // a raw answer's bytes
  };
  // Calls `name` with JSON arguments, waiting at most `limit` for the answer.
  Answer call(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
              std::chrono::seconds limit = std::chrono::seconds(120)) const;

 private:
  std::string address_;
  std::uint16_t port_ = 0;
  std::string secret_;
  std::string page_;
};

}  // namespace wq::testing
