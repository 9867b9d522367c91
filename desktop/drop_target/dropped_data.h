#pragma once
// Reading what another program drops on the window: the `text/uri-list` and
// plain text a drag offers, turned into local paths, virtual files (a URI
// that GIO reads, such as a phone's or a network share's file) and web links,
// and the one offer the window takes from them. No display is needed here;
// the GTK destination hands these functions the bytes it got.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wq {

// Texts longer than this many bytes are not looked at.
inline constexpr std::size_t max_dropped_text = 262'144;
// A drop adds at most this many links.
inline constexpr std::size_t max_dropped_links = 50;

// An http or https link: the text trimmed of white space, with "://" right
// after the scheme, something after it and no white space inside; the
// scheme keeps its case.
std::optional<std::string> link_from_text(std::string_view text);

// The links of a text that lists one link per line (a CR before the LF is
// dropped, blank lines and lines beginning with '#' are skipped), at most
// `limit`; none at all when a line is not a link or the text is too long.
std::vector<std::string> links_from_text(std::string_view text, std::size_t limit = max_dropped_links);

// The local path of a `file:` URI: the host must be empty or "localhost",
// the path absolute, and its escapes must not hide a NUL or a '/'. None for
// anything else.
std::optional<std::string> path_from_file_uri(std::string_view uri);

// A file another program offers only by a URI that GIO reads (no path on
// this machine).
struct VirtualFile {
  std::string uri;
  std::string name;     // the URI's last path segment, decoded
  std::size_t index{};  // the URI's place in the list, counting every entry
  bool operator==(const VirtualFile&) const = default;
};

// What a drag over the window offers that the window takes, in this order
// of preference: local files, virtual video and audio files, links.
struct OfferedPaths {
  std::vector<std::string> paths;
  bool operator==(const OfferedPaths&) const = default;
};
struct OfferedVirtualFiles {
  std::vector<VirtualFile> files;
  bool operator==(const OfferedVirtualFiles&) const = default;
};
struct OfferedLinks {
  std::vector<std::string> links;
  bool operator==(const OfferedLinks&) const = default;
};
using DropOffer = std::variant<std::monostate, OfferedPaths, OfferedVirtualFiles, OfferedLinks>;

// Decides the offer from the drag's `text/uri-list` and plain text (either
// may be missing). Local files win: every acceptable `file:` entry (refused
// ones are left out). Then the entries of other schemes, except web links,
// that `accepts` takes by name. Then the uri-list's web links (its other
// entries passed over), then the plain text's (none when a line isn't one).
DropOffer decide_drop_offer(const std::optional<std::string>& uri_list,
                            const std::optional<std::string>& text,
                            const std::function<bool(std::string_view name)>& accepts);

// A position in the window, in pixels from its top left corner.
struct DragPosition {
  double x = 0;
  double y = 0;
};

}  // namespace wq
