/*
 * Picks one program out of an archive and, as a separate step, moves a finished file into place.
 * extract_tool walks the entries, checks type and name, and writes the first one that passes.
 * Extracting to a path other than the final one keeps the installed file intact when unpacking
 * fails.
 */
#include "core/setup/tool_files.h"

#include <algorithm>
#include <string>

#include "core/setup/archive_walk.h"

namespace wq {

bool entry_matches(std::string_view name, std::string_view wanted) {
  std::string normal(name);
  std::replace(normal.begin(), normal.end(), '\\', '/');
  std::string_view bare = wanted;
  while (!bare.empty() && bare.front() == '/') bare.remove_prefix(1);
  // Catches "bin/ffmpeg" for "/bin/ffmpeg", which the suffix test below misses because the name
  // has no leading slash.
  if (normal == bare) return true;
  return !wanted.empty() && wanted.front() == '/' && normal.ends_with(wanted);
}

Result<void> extract_tool(std::string_view tool, std::string_view wanted,
                          const std::filesystem::path& archive_path,
                          const std::filesystem::path& destination) {
  std::error_code ignored;
  // Done before the walk, so an old file is gone even when the archive can't be read. A
  // destination that doesn't exist is no error.
  std::filesystem::remove(destination, ignored);
  bool found = false;
  auto walked =
      walk_archive(archive_path, [&](const ArchiveItem& item, ArchiveItemData& data) -> Result<bool> {
        // A link of either kind, a folder, a device: nothing that is not a plain
        // file is ever placed.
        if (item.type != ArchiveItem::Type::file || !is_plain_relative(item.name) ||
            !entry_matches(item.name, wanted))
          return false;
        // `walked` is checked before `found`, so a failed write is reported as itself and not as a
        // missing entry.
        found = true;
        if (auto written = data.write_to(destination, 0755); !written)
          return fail(std::move(written.error()));
        return true;
      });
  if (!walked) return walked;
  if (!found) return fail(std::string(tool) + " wasn't where expected in its download");
  return {};
}

Result<void> install_file(const std::filesystem::path& source, const std::filesystem::path& target,
                          FileOps& files) {
  return with_context(files.rename(source, target), "install " + home_relative(target.string()));
}

}  // namespace wq
