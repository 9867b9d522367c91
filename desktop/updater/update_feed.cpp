/*
 * Decides whether an update feed offers something newer than the running version. read_update_feed
 * parses the JSON, compares versions and only then looks at the platform's entry, so a feed that
 * isn't newer gives no offer even when that entry is missing. Versions are split by parse into
 * numbers and pre-release parts, and compare_pre settles the order when the numbers are equal.
 */
#include "desktop/updater/update_feed.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

namespace wq {

namespace {

struct Version {
  std::vector<long> numbers;
  std::vector<std::string> pre;  // empty for a release
  bool valid = true;
};

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part.
// number_of refuses an empty part, so such versions become invalid.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::optional<long> number_of(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole part must be a number that fits a long; "1a" or too many digits gives none.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

Version parse(std::string_view text) {
  Version version;
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  // Build data is cut off before the dash is searched, so in "1.0+a-b" the dash doesn't start a
  // pre-release. "v0.8.0-beta.2+5" ends up as 0, 8, 0 with the parts "beta" and "2".
  text = text.substr(0, text.find('+'));
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) version.pre = split(text.substr(dash + 1), '.');
  for (const std::string& part : split(text.substr(0, dash), '.')) {
    const auto number = number_of(part);
    if (!number) version.valid = false;
    // A part that isn't a number is stored as 0 to hold its place, with `valid` recording the
    // problem.
    version.numbers.push_back(number.value_or(0));
  }
  return version;
}

int sign_of(long difference) {
  return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// Pre-release parts: numbers compare as numbers and before words.
int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // No parts means a release, which is newer than its pre-releases; two releases are equal.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const auto x = number_of(a[i]);
    const auto y = number_of(b[i]);
    if (x && y && *x != *y) return sign_of(*x - *y);
    if (x.has_value() != y.has_value()) return x ? -1 : 1;
    // Both parts are words here, as a number against a word returned above. Equal parts go on to
    // the next pair.
    if (!x && a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  // With all shared parts equal the longer list is newer: "beta" comes before "beta.1", while
  // "beta.2" comes before "beta.10" by number above.
  return sign_of(static_cast<long>(a.size()) - static_cast<long>(b.size()));
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  const Version x = parse(a);
  const Version y = parse(b);
  // Settled here when just one version is valid. Two invalid ones are still compared below, with 0
  // for their unreadable parts.
  if (x.valid != y.valid) return x.valid ? 1 : -1;
  const std::size_t parts = std::max(x.numbers.size(), y.numbers.size());
  for (std::size_t i = 0; i < parts; ++i) {
    // Missing parts count as 0, so "1.2" equals "1.2.0".
    const long p = i < x.numbers.size() ? x.numbers[i] : 0;
    const long q = i < y.numbers.size() ? y.numbers[i] : 0;
    if (p != q) return sign_of(p - q);
  }
  return compare_pre(x.pre, y.pre);
}

Result<std::optional<UpdateOffer>> read_update_feed(std::string_view json_text, std::string_view current,
                                                    std::string_view platform) {
  // The false turns off exceptions: bad JSON gives a discarded value, which is not an object and
  // so fails the check below.
  const auto feed = nlohmann::json::parse(json_text, nullptr, false);
  const auto unreadable = [] { return Error("The update feed couldn't be read."); };
  if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string())
    return fail(unreadable());
  // A missing key and a value that isn't a string both read as empty, which notes and date may be,
  // but the address and signature checked further down may not.
  const auto text = [&](const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  UpdateOffer offer{text(feed, "version"), text(feed, "notes"), text(feed, "pub_date"), {}, {}};
  // An unreadable feed version compares as older than a readable current one and ends here as no
  // update.
  if (compare_versions(offer.version, current) <= 0) return std::optional<UpdateOffer>();
  const auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object() || !platforms->contains(std::string(platform)))
    return fail(Error("The update feed has no download for this system.").context(std::string(platform)));
  const auto& entry = (*platforms)[std::string(platform)];
  if (!entry.is_object()) return fail(unreadable());
  offer.url = text(entry, "url");
  offer.signature = text(entry, "signature");
  if (offer.url.empty() || offer.signature.empty())
    return fail(unreadable().context("no address or signature"));
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace wq
