// The media server serving one file, for throughput comparisons: starts the
// real server and route with that file as the media of VOD 1, prints the
// file's address on one line, and serves until killed.
//   media_server_bench FILE

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "desktop/fetching/media_file_routes.h"

namespace {

wq::MediaFileSources sources;

std::optional<wq::HttpResponse> route(const wq::MediaHandlerState& server, const wq::HttpRequest& request) {
  return wq::serve_media_files(sources, server, request);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: media_server_bench FILE\n");
    return 2;
  }
  // As in the program, whose toolkit ignores it: a client that leaves in the
  // middle of a body (every wrk connection when a run ends) fails the send
  // instead of ending the server.
  std::signal(SIGPIPE, SIG_IGN);
  const std::filesystem::path file = std::filesystem::absolute(argv[1]);
  sources.root = file.parent_path();
  sources.vod_file = [file](std::int64_t id) -> std::optional<std::string> {
    if (id != 1) return std::nullopt;
    return file.string();
  };
  auto server = wq::MediaServer::start(nullptr, {route});
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().message().c_str());
    return 1;
  }
  std::printf("%s/%s/1\n", (*server)->base_url().c_str(), (*server)->media_token().c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
