/*
 * Joins each settings command to the file functions by turning the application-data folder into
 * the file's path. The two commands that answer settings give them as JSON, and errors pass up
 * unchanged.
 */
#include "core/settings/settings_commands.h"

namespace wq {

nlohmann::ordered_json get_settings(const std::filesystem::path& app_data_dir) {
  return settings_to_json(read_settings(settings_path(app_data_dir)));
}

Result<void> set_settings(const std::filesystem::path& app_data_dir, const Settings& settings) {
  return save_settings(settings_path(app_data_dir), settings);
}

Result<nlohmann::ordered_json> reset_settings(const std::filesystem::path& app_data_dir) {
  auto defaults = reset_settings_file(settings_path(app_data_dir));
  if (!defaults) return fail(std::move(defaults.error()));
  return settings_to_json(*defaults);
}

}  // namespace wq
