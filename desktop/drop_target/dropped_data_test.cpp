/*
 * Checks the parsing of dropped text and the messages made from drag events, with no window or
 * display. The link, path and offer tests run tables of cases in one loop, and each failure prints
 * its input so the case can be found. The offer test goes through decide_drop_offer as a whole, so
 * it covers the order of preference as well as the parsing beneath it.
 */
#include "desktop/drop_target/dropped_data.h"

#include <gtest/gtest.h>

#include "desktop/drop_target/drag_events.h"

namespace wq {
namespace {

TEST(DroppedDataTest, LinkFromText) {
  struct Case {
    std::string_view text;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {" \tHTTPS://example.com/v/1\n", "HTTPS://example.com/v/1"},
      {"http://a", "http://a"},
      {"https://", std::nullopt},
      {"ftp://example.com/x", std::nullopt},
      {"https://example.com/a b", std::nullopt},
      {"example.com/video", std::nullopt},
      {"see https://example.com", std::nullopt},
      {"https://example.com/\u00a0x", std::nullopt},  // no-break space inside
  };
  for (const Case& c : cases) EXPECT_EQ(link_from_text(c.text), c.link) << c.text;
}

TEST(DroppedDataTest, LinksFromTextSkipBlankAndCommentLinesAndRefuseOtherLines) {
  // One text covers a CRLF ending, a blank line that holds only a CR, a comment and a link with
  // spaces around it.
  EXPECT_EQ(links_from_text("https://a/1\r\n\r\n# a note\n  https://a/2  \n"),
            (std::vector<std::string>{"https://a/1", "https://a/2"}));
  EXPECT_TRUE(links_from_text("https://a/1\nnot a link\nhttps://a/2").empty());

  std::string many;
  // 51 links numbered 0 to 50: the limit of 50 drops the last, so the list ends with number 49.
  for (int i = 0; i < 51; ++i) many += "https://example.com/" + std::to_string(i) + "\n";
  std::vector<std::string> links = links_from_text(many);
  ASSERT_EQ(links.size(), 50u);
  EXPECT_EQ(links.back(), "https://example.com/49");

  // This is one well-formed link of 20 + 262144 bytes, so only the length check can refuse it.
  std::string huge = "https://example.com/" + std::string(max_dropped_text, 'a');
  EXPECT_TRUE(links_from_text(huge).empty());
}

TEST(DroppedDataTest, PathFromFileUri) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> path;
  };
  // Both "%2F" and "%2f" are listed because the escape check works on a lowered copy of the path.
  const Case cases[] = {
      {"file:///home/me/My%20Video.mp4", "/home/me/My Video.mp4"},
      {"file://localhost/tmp/a.mkv", "/tmp/a.mkv"},
      {"FILE://LocalHost/tmp/a.mkv", "/tmp/a.mkv"},
      {"file:/tmp/b.mp4", "/tmp/b.mp4"},
      {"file:///tmp/caf%C3%A9.mp4", "/tmp/caf\u00e9.mp4"},
      {"file://server/share/a.mp4", std::nullopt},
      {"file:///tmp/a%00.mp4", std::nullopt},
      {"file:///tmp/a%2Fb.mp4", std::nullopt},
      {"file:///tmp/a%2fb.mp4", std::nullopt},
      {"file://", std::nullopt},
      {"file:relative.mp4", std::nullopt},
      {"https://example.com/a.mp4", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(path_from_file_uri(c.uri), c.path) << c.uri;
}

// The `accepts` callback for the offer cases. It compares case exactly, so ".MKV" passes and
// ".mkv" would not.
bool takes_media_names(std::string_view name) {
  return name.ends_with(".mp4") || name.ends_with(".MKV");
}

TEST(DroppedDataTest, TheOfferPrefersFilesThenVirtualFilesThenLinks) {
  struct Case {
    std::optional<std::string> uri_list;
    std::optional<std::string> text;
    DropOffer offer;
  };
  // Offers compare by variant alternative and then by content, so a virtual file must match in
  // URI, name and index. The clip's index is 2 because the web link and the refused notes.txt
  // before it are counted.
  const Case cases[] = {
      // Files and a link: the files, all of them, whatever kind; a refused
      // file entry is left out.
      {"# from a file "
       "manager\r\nfile:///v/a.mp4\r\nfile:///v/notes.txt\r\nfile://far/x.mp4\r\nhttps://e.com/v\r\n",
       "https://e.com/v", OfferedPaths{{"/v/a.mp4", "/v/notes.txt"}}},
      // Virtual files: only media names are taken, each with its place in the list.
      {"https://e.com/v\nsftp://host/dir/notes.txt\nmtp://phone/DCIM/Clip%201.MKV\n", std::nullopt,
       OfferedVirtualFiles{{{"mtp://phone/DCIM/Clip%201.MKV", "Clip 1.MKV", 2}}}},
      // No media among the virtual files: the link wins.
      {"sftp://host/notes.txt\nhttps://e.com/v\n", std::nullopt, OfferedLinks{{"https://e.com/v"}}},
      // A uri-list whose only entries are refused files and no text: nothing.
      {"file://far/x.mp4\n", std::nullopt, std::monostate{}},
      // No uri-list: the plain text's links.
      {std::nullopt, "https://e.com/1\nhttps://e.com/2",
       OfferedLinks{{"https://e.com/1", "https://e.com/2"}}},
      {std::nullopt, "https://e.com/1\nhello", std::monostate{}},
      {std::nullopt, std::nullopt, std::monostate{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_drop_offer(c.uri_list, c.text, takes_media_names), c.offer)
        << c.uri_list.value_or(c.text.value_or(""));
  }
}

TEST(DroppedDataTest, DragEventMessages) {
  auto enter = drag_event_message(DragEnter{{"/v/a.mp4"}, {12.5, 3}});
  ASSERT_TRUE(enter);
  EXPECT_EQ(enter->name, "drag-enter");
  // The 3 is written as 3.0 because positions are doubles.
  EXPECT_EQ(enter->payload.dump(), R"({"paths":["/v/a.mp4"],"position":{"x":12.5,"y":3.0}})");

  auto over = drag_event_message(DragOver{{1, 2}});
  EXPECT_EQ(over->payload.dump(), R"({"position":{"x":1.0,"y":2.0}})");
  // A drop without paths still carries "paths" as an empty array; the key is not left out.
  auto drop = drag_event_message(DragDrop{{}, {1, 2}});
  EXPECT_EQ(drop->payload.dump(), R"({"paths":[],"position":{"x":1.0,"y":2.0}})");
  auto leave = drag_event_message(DragLeave{});
  EXPECT_EQ(leave->name, "drag-leave");
  EXPECT_TRUE(leave->payload.is_null());

  // A path that is not UTF-8 can't reach the page: the event isn't sent.
  EXPECT_FALSE(drag_event_message(DragDrop{{"/v/\xff.mp4"}, {}}));

  // The entry shown for a virtual file is its name, not its URI.
  EXPECT_EQ(offer_entries(OfferedVirtualFiles{{{"mtp://p/a.mp4", "a.mp4", 0}}}),
            std::vector<std::string>{"a.mp4"});
  EXPECT_TRUE(offer_entries(std::monostate{}).empty());
}

}  // namespace
}  // namespace wq
