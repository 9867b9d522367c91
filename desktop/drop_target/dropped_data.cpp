/*
 * Parses the text of a drag and settles on one kind of thing to take from it. decide_drop_offer
 * splits the uri-list into entries once, then goes over them up to three times, for local paths,
 * virtual files and web links, and returns at the first pass that finds something. The plain text
 * is read only when all three find nothing. The two sources differ in strictness: a uri-list entry
 * that doesn't fit is passed over, while one such line in the plain text refuses it whole.
 */
#include "desktop/drop_target/dropped_data.h"

#include <algorithm>

#include "core/base/lower_case.h"
#include "core/base/percent_decode.h"
#include "core/base/utf8.h"
#include "core/base/white_space.h"

namespace wq {
namespace {

// `prefix` must be given in lower case, since only `text` is lowered before the comparison.
bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// The text's lines: LF ends a line, a CR right before it is dropped.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  // A final LF adds no empty line: "a\n" leaves nothing after "a", so the loop ends. `each`
  // returns false to stop early.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!each(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The entries of a uri-list: lines trimmed, blank and '#' lines left out.
std::vector<std::string_view> uri_entries(std::string_view list) {
  // The entries are views into `list`, so they are good only while the caller's string lives and
  // is unchanged.
  std::vector<std::string_view> entries;
  if (list.size() > max_dropped_text) return entries;
  for_each_line(list, [&](std::string_view line) {
    line = trim_ascii_space(line);
    if (!line.empty() && !line.starts_with('#')) entries.push_back(line);
    return true;
  });
  return entries;
}

std::optional<std::string_view> scheme_of(std::string_view uri) {
  std::size_t colon = uri.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string_view scheme = uri.substr(0, colon);
  bool plain = std::ranges::all_of(scheme, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
  if (!plain) return std::nullopt;
  return scheme;
}

// The last path segment of a URI, decoded; empty when it ends in '/' or
// the name is not UTF-8.
std::string uri_file_name(std::string_view uri) {
  // The query and fragment go first, so a '/' inside them is not taken for the start of the last
  // segment.
  std::string_view rest = uri.substr(0, uri.find_first_of("?#"));
  std::size_t slash = rest.rfind('/');
  std::string name = percent_decode(rest.substr(slash == std::string_view::npos ? 0 : slash + 1));
  // Checked after decoding, because an escaped "%2F" or "%00" only shows itself then. A name with
  // a '/' would no longer be a single path segment.
  if (!is_valid_utf8(name) || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return {};
  return name;
}

}  // namespace

std::optional<std::string> link_from_text(std::string_view text) {
  text = trim_white_space(text);
  std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string scheme = ascii_lower(text.substr(0, separator));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (separator + 3 == text.size()) return std::nullopt;
  if (split_on_white_space(text).size() != 1) return std::nullopt;
  return std::string(text);
}

std::vector<std::string> links_from_text(std::string_view text, std::size_t limit) {
  std::vector<std::string> links;
  if (text.size() > max_dropped_text) return links;
  bool only_links = true;
  for_each_line(text, [&](std::string_view line) {
    line = trim_white_space(line);
    if (line.empty() || line.starts_with('#')) return true;
    std::optional<std::string> link = link_from_text(line);
    // Returning false ends the walk, and the flag tells a refused line from the plain end of the
    // text.
    if (!link) return only_links = false;
    links.push_back(std::move(*link));
    return true;
  });
  if (!only_links) return {};
  // Cut only after the whole text was read, so a line that isn't a link refuses the list even when
  // it comes after the first `limit` links.
  if (links.size() > limit) links.resize(limit);
  return links;
}

std::optional<std::string> path_from_file_uri(std::string_view uri) {
  if (!starts_with_ascii_case(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string host = ascii_lower(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  // Escapes that decode to a NUL or a '/' would change what the path names.
  std::string lower = ascii_lower(rest);
  if (lower.find("%00") != std::string::npos || lower.find("%2f") != std::string::npos) return std::nullopt;
  return percent_decode(rest);
}

DropOffer decide_drop_offer(const std::optional<std::string>& uri_list,
                            const std::optional<std::string>& text,
                            const std::function<bool(std::string_view name)>& accepts) {
  std::vector<std::string_view> entries = uri_list ? uri_entries(*uri_list) : std::vector<std::string_view>{};

  OfferedPaths paths;
  for (std::string_view entry : entries) {
    if (std::optional<std::string> path = path_from_file_uri(entry)) paths.paths.push_back(std::move(*path));
  }
  if (!paths.paths.empty()) return paths;

  OfferedVirtualFiles virtual_files;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    std::optional<std::string_view> scheme = scheme_of(entries[index]);
    if (!scheme) continue;
    std::string lower = ascii_lower(*scheme);
    // Web links wait for the pass below, and a `file:` entry still here was refused as a path, so
    // it must not come back as a virtual file.
    if (lower == "file" || lower == "http" || lower == "https") continue;
    std::string name = uri_file_name(entries[index]);
    if (name.empty() || !accepts(name)) continue;
    // The URI is copied out of the view, as the offer outlives the text. `index` counts refused
    // entries too, but not the blank and '#' lines that uri_entries dropped.
    virtual_files.files.push_back({std::string(entries[index]), std::move(name), index});
  }
  if (!virtual_files.files.empty()) return virtual_files;

  // A uri-list's web links, passing over its entries of other schemes.
  OfferedLinks listed;
  for (std::string_view entry : entries) {
    if (listed.links.size() == max_dropped_links) break;
    if (std::optional<std::string> link = link_from_text(entry)) listed.links.push_back(std::move(*link));
  }
  if (!listed.links.empty()) return listed;
  if (text) {
    if (std::vector<std::string> links = links_from_text(*text); !links.empty()) return OfferedLinks{links};
  }
  return std::monostate{};
}

}  // namespace wq
