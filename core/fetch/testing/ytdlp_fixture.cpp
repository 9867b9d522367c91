#include "core/fetch/testing/ytdlp_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/testing/scoped_env.h"

namespace wq::testing {

namespace fs = std::filesystem;

namespace {

// Inside single quotes the shell treats each character literally except the quote itself, so a
// quote closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Reads until the command closes its output. An empty result can mean that the pipe didn't open or
// that the command printed nothing.
std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// ASSERT_EQ needs a function returning void, and its failure returns from this function only: the
// caller still goes on to its next statement.
void run_ffmpeg(const std::string& arguments, const fs::path& file) {
  const int code = std::system(("ffmpeg -v error -y " + arguments + " " + quoted(file)).c_str());
  ASSERT_EQ(code, 0) << "ffmpeg failed making " << file;
}

}  // namespace

YtDlpTool system_ytdlp_wrapper(const fs::path& bin) {
  const fs::path program = bin / "yt-dlp";
  // From "--" on, the arguments are copied as they are, so a link that looks like an option isn't
  // dropped. The exec replaces the shell, so the caller gets yt-dlp's own exit status and its
  // signals reach yt-dlp directly.
  write_file(program,
             "#!/bin/bash\n"
             "args=()\n"
             "while (($#)); do\n"
             "  case \"$1\" in\n"
             "    --no-plugin-dirs) shift ;;\n"
             "    --js-runtimes) shift 2 ;;\n"
             "    --) args+=(\"$@\"); break ;;\n"
             "    *) args+=(\"$1\"); shift ;;\n"
             "  esac\n"
             "done\n"
             "exec /usr/bin/yt-dlp \"${args[@]}\"\n",
             true);
  return YtDlpTool{program, std::nullopt};
}

YtDlpTool stand_in_ytdlp(const fs::path& bin, const std::string& script) {
  const fs::path program = bin / "yt-dlp";
  // The script is appended to this prelude at the top level, so it starts unindented. Output is
  // flushed line by line, because Python would otherwise hold it back in a pipe until the program
  // ends.
  write_file(program,
             "#!/usr/bin/env python3\n"
             "import json, os, sys, time, subprocess\n"
             "args = sys.argv[1:]\n"
             "here = os.path.dirname(os.path.abspath(__file__))\n"
             "def log(line):\n"
             "    with open(os.path.join(here, 'calls.log'), 'a') as f:\n"
             "        f.write(line + '\\n')\n"
             "log(json.dumps(args))\n"
             "def out(text):\n"
             "    print(text, flush=True)\n"
             "def arg_after(name):\n"
             "    return args[args.index(name) + 1]\n" +
                 script,
             true);
  return YtDlpTool{program, std::nullopt};
}

std::vector<std::vector<std::string>> stand_in_calls(const fs::path& bin) {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(bin / "calls.log");
  std::string line;
  // A JSON list starts with "[", which tells argument lines from what a script logs itself; a
  // script's own line must therefore not start with "[".
  while (std::getline(in, line))
    if (line.starts_with("[")) calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  return calls;
}

void make_test_video(const fs::path& file) {
  run_ffmpeg(
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest",
      file);
}

void make_test_audio(const fs::path& file) {
  run_ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -c:a aac", file);
}

std::vector<std::string> probe_stream_codecs(const fs::path& file) {
  const std::string text =
      run_capture("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + quoted(file));
  std::vector<std::string> codecs;
  std::size_t start = 0;
  // "h264\naac\n" gives two names: after the second newline the start equals the size and the loop
  // ends. A last line without a newline is still taken.
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) codecs.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return codecs;
}

// The address lands inside a single-quoted Python string, so it must hold no quote or backslash,
// and the section text must hold at least one statement to fill its "if" block. The output
// template is undone by hand: "/tmp/50%% a.%(ext)s" becomes "/tmp/50% a". FFmpeg is told the
// format because it can't infer one from ".part". The progress line comes while only the part file
// exists, the file line after the rename, so a reader of that line finds the finished file.
std::string copying_ytdlp_script(const std::string& media_url, const std::string& section) {
  return "MEDIA = '" + media_url +
         "'\n"
         "if '-J' in args:\n"
         "    out(json.dumps({'id': 'fixture1', 'title': 'Fixture', 'extractor': 'generic',\n"
         "        'extractor_key': 'Generic', 'webpage_url': MEDIA, 'duration': 2.0,\n"
         "        'formats': [{'format_id': 'both', 'url': MEDIA, 'ext': 'mp4', 'protocol': 'http'}]}))\n"
         "    sys.exit(0)\n"
         "base = arg_after('-o').replace('.%(ext)s', '').replace('%%', '%')\n"
         "is_section = '--download-sections' in args\n"
         "if is_section:\n" +
         section +
         "\n"
         "ext = 'mkv' if is_section else 'mp4'\n"
         "part = base + '.' + ext + '.part'\n"
         "subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', MEDIA, '-c', 'copy', '-f',\n"
         "                'matroska' if is_section else 'mp4', part], check=True)\n"
         "time.sleep(0.3)\n"
         "out('[wrenquill] 1 2 NA NA NA')\n"
         "os.rename(part, base + '.' + ext)\n"
         "out('[wrenquill-file] ' + base + '.' + ext)\n";
}

}  // namespace wq::testing
