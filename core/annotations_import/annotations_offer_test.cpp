// A VOD's annotations offer read from a real library: the stored state, the
// two version columns compared loosely, and whether the transcript was made
// on this computer.

#include "core/annotations_import/annotations_offer.h"

#include <gtest/gtest.h>

#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

// Each case writes its columns into a library of its own, reads the offer back and compares the
// four JSON values as one line of text. Going through the JSON checks the key order too, since the
// values are joined in the order they were added.
TEST(AnnotationsOffer, FromTheStoredColumnsAndTheTranscript) {
  struct Case {
    const char* name;
    const char* state;  // the `annotations` column, or null
    const char* version;
    const char* imported;
    const char* stretch_model;  // "-" for no stretch, "null" for a NULL model
    // Whether a segment row exists. The local flag needs both a segment and a stretch whose model
    // isn't the imported one, so "base" with no segments still gives false.
    bool segments;
    const char* expected;  // available up_to_date local_transcript newer
  };
  const Case cases[] = {
      {"never checked", nullptr, nullptr, nullptr, "-", false, "unknown false false false"},
      {"a state it doesn't know", "maybe", nullptr, nullptr, "-", false, "unknown false false false"},
      {"fetched without a validator", "available", nullptr, nullptr, "imported", true,
       "available false false false"},
      {"a weak tag against the same strong one", "available", "W/\"abc\"", "\"ABC\"", "imported", true,
       "available true false false"},
      {"the host has another version", "available", "\"def\"", "\"abc\"", "imported", true,
       "available false false true"},
      {"made here with the same version imported", "available", "\"abc\"", "\"abc\"", "base", true,
       "available false true false"},
      {"a stretch without a model is made here", "available", "\"abc\"", "\"abc\"", "null", true,
       "available false true false"},
      {"a stretch made here but no transcript", "none", nullptr, nullptr, "base", false,
       "none false false false"},
      {"gone from the host after an import", "none", nullptr, "\"abc\"", "imported", true,
       "none false false false"},
  };
  for (const Case& c : cases) {
    testing::RowLibrary library;
    const int64_t vod = library.add_vod("v1");
    // A null in the table has to become `nullopt` here, because the reader tells a missing column
    // from a text one.
    library.exec(
        "UPDATE vods SET annotations = ?2, annotations_version = ?3, annotations_imported = ?4 WHERE id = ?1",
        vod, c.state ? std::optional<std::string>(c.state) : std::nullopt,
        c.version ? std::optional<std::string>(c.version) : std::nullopt,
        c.imported ? std::optional<std::string>(c.imported) : std::nullopt);
    // Clears whatever stretches the VOD already has, so that the case's own row alone decides the
    // local flag.
    library.exec("DELETE FROM stretches WHERE vod_id = ?1", vod);
    if (std::string(c.stretch_model) != "-")
      library.exec(
          "INSERT INTO stretches (vod_id, start, status, progress, model) VALUES (?1, 0, 'done', 1, ?2)", vod,
          std::string(c.stretch_model) == "null" ? std::nullopt
                                                 : std::optional<std::string>(c.stretch_model));
    if (c.segments)
      library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0, 1, 'hi', '[]')",
                   vod);
    auto offer = read_annotations_offer(library.db(), vod);
    ASSERT_TRUE(offer) << c.name << ": " << offer.error().text();
    const auto json = annotations_offer_json(*offer);
    // Strings are taken bare because `dump()` would put quotes around them; booleans go through
    // `dump()` and read "true" or "false".
    std::string got;
    for (const auto& [key, value] : json.items())
      got += (got.empty() ? "" : " ") + (value.is_string() ? value.get<std::string>() : value.dump());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// No VOD is added to this library, so the query's step finds no row and the reader fails instead
// of returning an offer of defaults.
TEST(AnnotationsOffer, AnUnknownVodFails) {
  testing::RowLibrary library;
  EXPECT_FALSE(read_annotations_offer(library.db(), 999));
}

}  // namespace
}  // namespace wq
