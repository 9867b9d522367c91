#pragma once
// Emote pictures, for the chat the page shows: fetched only from the six
// emote image hosts of the endpoints record (Twitch's, 7TV's, BetterTTV's,
// FrankerFaceZ's, Kick's and YouTube's emoji host) through a GET that
// connects to public addresses alone, every redirect hop included. Each
// picture is kept in the library's "emotes" folder as
// "<key>.<jpg|png|webp|gif>", the key being the first half of the SHA-256 of
// its address, and answered from there ever after.
//
// Blocking; safe on any thread. Two requests for one address may both
// download; each writes a temporary file of its own and moves it into place
// whole, so the kept picture is always one whole download.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/net/http_agent.h"

namespace wq {

inline constexpr std::uint64_t kMaxEmotePictureBytes = 4'194'304;
inline constexpr std::string_view kNotAnEmote = "Not an emote.";
inline constexpr std::string_view kEmoteNotAnImage = "That emote isn't an image.";
// How long one picture's download may take, its whole body included: a host
// that trickles a picture holds its fetch no longer than a chat page.
inline constexpr std::chrono::milliseconds kEmotePictureAnswerLimit{60'000};

// The six image hosts, as the endpoints record has them now.
std::vector<std::string> emote_image_hosts();
// Whether the address begins with one of the hosts exactly (scheme, host
// and case as written), followed by its end, "/", "?" or "#": no port, no
// user name, no other spelling of the host.
bool is_emote_image_address(std::string_view url, std::span<const std::string> hosts);
// 32 lower-case hexadecimal digits: the first 16 bytes of the SHA-256 of
// the address's bytes as given.
std::string emote_picture_key(std::string_view url);

// The agent pictures are fetched through: public addresses only. Defined
// alone in its file, so that a test program can link its own.
HttpAgent& emote_picture_agent();

// The picture's bytes, from the cache under the library root or else
// downloaded (at most 4 MiB) and kept. Fails with "Not an emote." for an
// address on no image host, "That emote isn't an image." for an answer that
// is no jpg, png, webp or gif picture (nothing kept), the download's error
// ("no whole answer in time" past `answer_limit`), or the error of keeping it.
Result<std::string> fetch_emote_image(std::string_view url, const std::filesystem::path& root,
                                      HttpAgent& agent = emote_picture_agent(),
                                      std::chrono::milliseconds answer_limit = kEmotePictureAnswerLimit);

}  // namespace wq
