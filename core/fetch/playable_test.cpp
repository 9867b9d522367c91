/*
 * Checks the playable list from its file to the format yt-dlp finally picks. The first tests write
 * files in a temporary folder and compare what is read back, with the default Playable as the
 * expected result for bad input. The selector is tested twice over: as text, split into its
 * alternatives, and by running the real yt-dlp on a made-up description, which needs that tool to
 * be available. The helpers between the tests build formats, run yt-dlp and take selectors apart.
 */
#include "core/fetch/playable.h"

#include <gtest/gtest.h>

#include "core/base/white_space.h"
#include "core/process/run_collected.h"
#include "core/process/tool_command.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::TempDir;
using testing::write_file;

// A std::string, because a string_view can't be joined to the literals below with '+'.
const std::string kFilter(kProtocolFilter);

TEST(Playable, FileReadsOrFallsBackToTheDefaults) {
  TempDir dir;
  const auto file = dir / "playable.json";
  const Playable defaults;
  // The empty braces replace the default pairs with an empty list, unlike leaving the member out.
  const Playable opus_only{{}, {AudioCodec::opus}};
  const Playable two_pairs{{{VideoCodec::vp9, AudioCodec::opus}, {VideoCodec::h264, AudioCodec::aac}},
                           {AudioCodec::flac}};
  // The defaults are expected for blank text, trailing characters, an unknown codec, a pair of
  // one, a repeated key, a missing key and a bare string. The last two cases are accepted: keys in
  // the other order with an extra one, and the array form with a codec written as a map.
  const std::vector<std::pair<std::string, Playable>> cases = {
      {"", defaults},
      {"   ", defaults},
      {R"({"video":[["h264","aac"]],"audio":["aac","mp3"]} x)", defaults},
      {R"({"video":[["h263","aac"]],"audio":[]})", defaults},
      {R"({"video":[["h264"]],"audio":[]})", defaults},
      {R"({"video":[],"audio":[],"audio":[]})", defaults},
      {R"({"video":[]})", defaults},
      {R"("video")", defaults},
      {R"({"audio":["opus"],"video":[],"extra":1})", opus_only},
      {" \n[[[\"vp9\",\"opus\"],[{\"h264\":null},\"aac\"]],[\"flac\"]]\n", two_pairs},
  };
  EXPECT_EQ(parse_playable(dir / "missing.json"), defaults);
  for (const auto& [text, expected] : cases) {
    write_file(file, text);
    EXPECT_EQ(parse_playable(file), expected) << text;
  }
}

TEST(Playable, StoredFileReadsBackAndReplacesTheOldOne) {
  TempDir dir;
  const Playable playable{{{VideoCodec::h264, AudioCodec::aac}, {VideoCodec::vp9, AudioCodec::opus}},
                          {AudioCodec::aac, AudioCodec::mp3}};
  // This isn't a readable list, so a store that left it in place would read back as the defaults
  // and fail the comparison below, which expects two pairs.
  write_file(dir / "playable.json", "old");
  ASSERT_TRUE(store_playable(dir.path(), playable));
  EXPECT_EQ(testing::read_file(dir / "playable.json"),
            R"({"video":[["h264","aac"],["vp9","opus"]],"audio":["aac","mp3"]})");
  // The rename must have used up the temporary file.
  EXPECT_FALSE(std::filesystem::exists(dir / "playable.tmp"));
  EXPECT_EQ(parse_playable(dir / "playable.json"), playable);
  // The folder isn't created on demand, so the store fails.
  EXPECT_FALSE(store_playable(dir / "no-such-folder", playable));
}

TEST(Playable, TellsWhetherAFilePlays) {
  const Playable defaults;
  // The defaults hold the pair h264 with aac, and aac and mp3 as sound alone. That makes opus
  // alone unplayable though its name is known, and h264 without sound unplayable too.
  const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, bool>> cases = {
      {"h264", "aac", true},         {"vp9", "opus", false},  {std::nullopt, "mp3", true},
      {"h264", std::nullopt, false}, {"H264", "aac", false},  {"h264", "aac_latm", false},
      {std::nullopt, "opus", false}, {"mpeg4", "aac", false},
  };
  for (const auto& [video, audio, plays] : cases)
    EXPECT_EQ(is_playable(defaults, Streams{video, audio}), plays)
        << video.value_or("-") << " " << audio.value_or("-");
}

TEST(Playable, ProtocolFilterGoesOnEveryPiece) {
  EXPECT_EQ(with_protocol_filter("ba"), "ba" + kFilter);
  EXPECT_EQ(with_protocol_filter("a+b+c"), "a" + kFilter + "+b" + kFilter + "+c" + kFilter);
  // A trailing plus leaves an empty last piece, which gets the filter as well.
  EXPECT_EQ(with_protocol_filter("bv+"), "bv" + kFilter + "+" + kFilter);
}

// A format of the given protocol: sound only, or picture only when `height`.
nlohmann::json format(const std::string& id, const std::string& protocol, int quality, int height = 0) {
  nlohmann::json format = {{"format_id", id}, {"url", "http://127.0.0.1:9/" + id}, {"protocol", protocol}};
  // Zero height means sound only. `quality` becomes the bit rate, as vbr or abr, which yt-dlp uses
  // in ranking formats.
  if (height) {
    // The width assumes a 16:9 picture: 1080 gives 1920, and 720 gives 1280.
    format.update({{"ext", "mp4"}, {"vcodec", "avc1.64001f"}, {"acodec", "none"}, {"height", height},
                   {"width", height * 16 / 9}, {"vbr", quality}});
  } else {
    format.update({{"ext", "m4a"}, {"vcodec", "none"}, {"acodec", "mp4a.40.2"}, {"abr", quality}});
  }
  return format;
}

// What the real yt-dlp picks with `selector` among `formats` (format ids,
// "+"-joined for a merge), read from a description file as a download would.
std::string picked(const std::string& selector, const nlohmann::json& formats) {
  TempDir dir;
  const nlohmann::json info = {{"id", "p1"},         {"title", "P"},   {"extractor", "generic"},
                               {"extractor_key", "Generic"},         {"duration", 2.0},
                               {"webpage_url", "http://127.0.0.1:9/v"}, {"formats", formats}};
  write_file(dir / "info.json", info.dump());
  ToolCommand command = tool_command("yt-dlp");
  // `--no-config` keeps the machine's own yt-dlp settings from changing the choice, and
  // `--simulate` stops before any download, so the made-up addresses are not fetched.
  command.args({"--no-config", "--load-info-json", (dir / "info.json").string(), "-f", selector, "--simulate",
                "--print", "format_id"});
  auto run = run_collected(std::move(command));
  // Failure comes back as text with a prefix no format id here has, so callers can compare or
  // search one string for either outcome.
  if (!run || !run->status.success()) return "(failed) " + (run ? run->err : run.error().text());
  return std::string(trim_ascii_space(run->out));
}

// The protocols the program downloads pass the filter however poor their
// format; others never do, however good theirs.
TEST(Playable, YtDlpKeepsOnlyTheProtocolsTheProgramFetches) {
  // Bit rates of 500 to 900 against 10 for the usable format: if the filter let one of these
  // through, its id would be picked instead.
  const nlohmann::json unusable = {format("rtmp", "rtmp", 900), format("f4m", "f4m", 800),
                                   format("ism", "ism", 700), format("rtsp", "rtsp", 600),
                                   format("mms", "mms", 500)};
  for (const std::string protocol : {"https", "http", "m3u8", "m3u8_native", "http_dash_segments"}) {
    nlohmann::json formats = unusable;
    formats.push_back(format("usable", protocol, 10));
    EXPECT_EQ(picked(with_protocol_filter("ba"), formats), "usable") << protocol;
  }
  // With nothing left after filtering, yt-dlp must fail rather than fall back to a refused
  // protocol.
  EXPECT_NE(picked(with_protocol_filter("ba"), unusable).find("(failed)"), std::string::npos);

  // The player's selector filters both halves of a merge.
  const nlohmann::json formats = {format("rtmp-v", "rtmp", 5000, 1080), format("https-v", "https", 900, 720),
                                  format("rtmp-a", "rtmp", 320), format("hls-a", "m3u8_native", 96)};
  EXPECT_EQ(picked(player_format_selector(Playable{}, 1080), formats), "https-v+hls-a");
}

std::vector<std::string> alternatives(const std::string& selector) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    // Splitting at '/' works because neither the patterns nor the filter contain one.
    const auto slash = selector.find('/', start);
    std::string piece =
        selector.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Take the filter back off to compare with the plain alternatives.
    for (auto at = piece.find(kFilter); at != std::string::npos; at = piece.find(kFilter))
      piece.erase(at, kFilter.size());
    out.push_back(piece);
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

TEST(Playable, PlayerSelectorPrefersPlayablePairsUnderTheHeightCap) {
  // The exclusions follow the order of VideoCodec, with the never-played codecs last. h264 is
  // absent because the default pair offers it.
  const std::string av1_vp9_hevc =
      "[vcodec!~=?'^(av01|av1)'][vcodec!~=?'^(vp09|vp9)'][vcodec!~=?'^(hvc1|hev1|hevc|h265)']";
  const std::string never = "[vcodec!~=?'^(vp8|theora)']";
  const std::string exclusion = av1_vp9_hevc + never;
  const std::string all_excluded = av1_vp9_hevc + "[vcodec!~=?'^(avc1|avc3|h264)']" + never;
  // One default pair gives two alternatives within the cap and two above it. The four between them
  // come from two containers, each tried as a single file and as a merge.
  const std::vector<std::string> expected = {
      "bv*[height<=1080][vcodec~='^(avc1|avc3|h264)']+ba[acodec~='^(mp4a|aac)']",
      "b[height<=1080][vcodec~='^(avc1|avc3|h264)'][acodec~='^(mp4a|aac)']",
      "b[height<=1080][ext=mp4]" + exclusion,
      "bv*[height<=1080][ext=mp4]" + exclusion + "+ba",
      "b[height<=1080][ext!=ogv]" + exclusion,
      "bv*[height<=1080][ext!=ogv]" + exclusion + "+ba",
      "wv*[height>1080][vcodec~='^(avc1|avc3|h264)']+ba[acodec~='^(mp4a|aac)']",
      "w[height>1080][vcodec~='^(avc1|avc3|h264)'][acodec~='^(mp4a|aac)']",
      "ba[vcodec=none][acodec~='^(mp4a|aac)']",
      "ba[vcodec=none][acodec~='^mp3']",
      "ba",
      "b",
  };
  const std::string selector = player_format_selector(Playable{}, 1080);
  EXPECT_EQ(alternatives(selector), expected);
  // The comparison above strips the filter, so this checks where it sits: after the piece's own
  // conditions and before the plus.
  EXPECT_TRUE(selector.starts_with("bv*[height<=1080][vcodec~='^(avc1|avc3|h264)']" + kFilter + "+ba"));

  // Without pairs, the alternatives made from them disappear and h264 joins the exclusions. A
  // height of 0 isn't special and goes into the conditions as it stands.
  const std::string none_offered = player_format_selector(Playable{{}, {AudioCodec::opus}}, 0);
  EXPECT_EQ(alternatives(none_offered), (std::vector<std::string>{
                                            "b[height<=0][ext=mp4]" + all_excluded,
                                            "bv*[height<=0][ext=mp4]" + all_excluded + "+ba",
                                            "b[height<=0][ext!=ogv]" + all_excluded,
                                            "bv*[height<=0][ext!=ogv]" + all_excluded + "+ba",
                                            "ba[vcodec=none][acodec~='^opus']",
                                            "ba",
                                            "b",
                                        }));
}

}  // namespace
}  // namespace wq
