#pragma once
// The bodies of the three settings commands, given the application-data
// folder; the command layer only reads arguments and answers.

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/settings/settings.h"

namespace wq {

// `get_settings`: the settings as read now, every member in its order.
nlohmann::ordered_json get_settings(const std::filesystem::path& app_data_dir);

// `set_settings`: the command layer read `settings` with `settings_from_json`;
// this normalizes and saves it.
Result<void> set_settings(const std::filesystem::path& app_data_dir, const Settings& settings);

// `reset_settings`: deletes the file and answers the defaults; the file is
// written again only by the next `set_settings`.
Result<nlohmann::ordered_json> reset_settings(const std::filesystem::path& app_data_dir);

}  // namespace wq
