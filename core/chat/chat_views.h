#pragma once
// What the front end reads of one VOD's chat, beyond the windows of
// chat_rows.h: the matches of the timeline layers' term groups, the overview
// (message count, a histogram over the VOD's length, the events) and the
// emotes used; and the JSON the page receives for each. Only reads; callers
// hold the lock that guards the connection.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/chat/chat_records.h"
#include "core/chat/chat_rows.h"
#include "core/store/library_db.h"

namespace wq {

class ChatPhraseIds;

// The most histogram bins an overview has, whatever is asked.
inline constexpr uint64_t MAX_CHAT_HISTOGRAM_BINS = 10000;

// How much chat a VOD (or an edit) holds and how it spreads over time.
struct ChatOverview {
  uint32_t count = 0;
  std::vector<uint32_t> histogram;
  // The subs, gifts and tips by time, then id; none when not asked for.
  std::optional<std::vector<ChatLine>> events;
};

// Runs one step of a long read with the connection locked: between steps
// the lock is let go, so other readers wait for a step, not the whole read.
using LockedRead = std::function<Result<void>(const std::function<Result<void>(LibraryDb&)>&)>;

// The most groups (the page's layers) one call matches, and the most
// different terms a group may hold: the page sends a handful of each.
inline constexpr size_t MAX_CHAT_MATCH_GROUPS = 16;
inline constexpr size_t MAX_CHAT_MATCH_TERMS = 64;
// The most messages the groups of one call may match in all (of the VOD,
// or of other VODs whose row ids lie among its), which bounds the memory of
// an answer: four layers that each match every message of a VOD of
// a million messages pass.
inline constexpr size_t MAX_CHAT_MATCHES = 8'000'000;
// The sentence a read past MAX_CHAT_MATCHES fails with.
Error too_many_chat_matches();

// Term groups as the full-text index is asked: each term folded into the
// phrase of its words (a term without a word drops out), each phrase once,
// in byte order. Groups that read alike match alike.
struct ChatMatchTerms {
  std::vector<std::vector<std::string>> groups;
  bool operator==(const ChatMatchTerms&) const = default;
};
// Fails with a sentence past MAX_CHAT_MATCH_GROUPS groups or
// MAX_CHAT_MATCH_TERMS different phrases in a group.
Result<ChatMatchTerms> chat_match_terms(const std::vector<std::vector<std::string>>& groups);

// One match list per group, and the VOD's chat version the lists are of.
struct ChatMatches {
  std::vector<std::vector<ChatHit>> groups;
  int64_t version = 0;
  // Per group, the ids the full-text index gave it among the VOD's row ids
  // (other VODs' too): what MAX_CHAT_MATCHES counts, so that a caller that
  // kept some groups' lists can count them toward the bound of a later read.
  std::vector<uint64_t> index_ids;
};

// The version of the VOD's chat: the library's triggers change it with
// every write of one of its messages (also one that moves a message to or
// from it), so a match list of one version is that of any later moment of
// the same version. 0 for a VOD whose chat was never written.
Result<int64_t> read_chat_version(LibraryDb& db, int64_t vod_id);

// One match list per group of terms, in the groups' order, by time, then id;
// a message that matches several terms of a group is listed once. Each
// phrase's ids are read from the full-text index in steps over stretches of
// 65,536 of the VOD's row ids, and their times from the VOD's time blocks
// (chat_time_blocks.h) in steps of 256 blocks. When the VOD's chat is
// written while the steps run, the read begins again; after three such
// reads it is made in a single step, so the answer is always that of one
// moment. Fails with a sentence past MAX_CHAT_MATCHES.
Result<ChatMatches> match_chat_term_groups(const LockedRead& locked, int64_t vod_id,
                                           const ChatMatchTerms& terms);
// The same with the steps spread over several connections to the library,
// each locked as `locked` is, read at once on threads of their own; the
// first is the one the rest of the read runs on; with `kept`, each phrase's
// ids kept there at the chat's version are used in place of a read, and
// those read are kept.
Result<ChatMatches> match_chat_term_groups(std::span<const LockedRead> readers, int64_t vod_id,
                                           const ChatMatchTerms& terms, ChatPhraseIds* kept = nullptr);
// The same on a connection the caller holds locked throughout, in one read
// transaction unless the caller is in one.
Result<ChatMatches> match_chat_term_groups(LibraryDb& db, int64_t vod_id, const ChatMatchTerms& terms);

// One window per range, as read_chat_window reads them, for one call of the
// page: at most MAX_CHAT_WINDOWS ranges (else a sentence), and at most
// MAX_CHAT_CALL_MESSAGES messages in all, the earlier windows first (a
// later one then holds fewer, or none, and still counts all). Read in
// steps of a few thousand messages, with the lock let go between them; each
// window is read in one step, at one moment.
Result<std::vector<ChatWindow>> read_chat_windows(const LockedRead& locked, int64_t vod_id,
                                                  const std::vector<std::pair<double, double>>& ranges,
                                                  uint64_t cap);
// The refusal of a call of more than MAX_CHAT_WINDOWS ranges.
Error too_many_chat_windows();

// Reads the window of one range, keeping at most the given count.
using ChatWindowOf = std::function<Result<ChatWindow>(LibraryDb&, std::pair<double, double>, uint64_t)>;
// Runs one step's reads on the locked connection: as they stand, or within
// what they need around them (a transaction, a view read again).
using ChatWindowStep = std::function<Result<void>(LibraryDb&, const std::function<Result<void>()>&)>;
// The bounds and steps read_chat_windows keeps, for windows that are read
// another way: each window read with window_of, the steps run through step.
Result<std::vector<ChatWindow>> read_chat_windows_in_steps(
    const LockedRead& locked, const std::vector<std::pair<double, double>>& ranges, uint64_t cap,
    const ChatWindowStep& step, const ChatWindowOf& window_of);

// The VOD's message count, its messages counted into min(bins, 10000) equal
// bins over [0, duration) (earlier times in the first bin, later ones in the
// last; all zeros when duration is not positive), and its events when asked.
Result<ChatOverview> read_chat_overview(LibraryDb& db, int64_t vod_id, double duration, uint64_t bins,
                                        bool with_events);

// Every emote name the VOD's chat uses with the first picture address met for
// it, sorted by the bytes of the name, then of the address.
Result<std::vector<std::pair<std::string, std::string>>> list_chat_emotes(LibraryDb& db, int64_t vod_id);

// {"id", "time", "author", "color", "parts", "kind", "amount"} and "platform"
// when the line carries one.
nlohmann::ordered_json chat_line_json(const ChatLine& line);
nlohmann::ordered_json chat_windows_json(const std::vector<ChatWindow>& windows);
// The same written straight as JSON text: byte for byte what the JSON
// library writes for that value (texts that aren't UTF-8 with the library's
// replacement characters), without building the value for thousands of
// lines.
std::string chat_windows_json_text(const std::vector<ChatWindow>& windows);
nlohmann::ordered_json chat_overview_json(const ChatOverview& overview);
// [[id, time], ...] per group, written straight as JSON text: the same text,
// byte for byte, as the JSON library writes for that value (a time that is
// not finite is null), at a fraction of the cost for hundreds of thousands
// of matches.
std::string chat_matches_json_text(const std::vector<std::vector<ChatHit>>& groups);
// Each group's own [[id, time], ...] of that text, the groups' pairs written
// on several threads at once; the whole text is these joined by commas
// within brackets.
std::vector<std::string> chat_match_group_texts(const std::vector<std::vector<ChatHit>>& groups);
// The whole text of groups written apart. The command sends the same
// bytes as parts, never joined; this join is for reading the text whole.
std::string chat_matches_json_text_of(const std::vector<const std::string*>& group_texts);
// [[name, url], ...].
nlohmann::ordered_json chat_emotes_json(const std::vector<std::pair<std::string, std::string>>& emotes);

}  // namespace wq
