#pragma once
// What the updater's commands share: this copy's version, the program file
// an update replaces with the key that must have signed it, and the offer
// the last check found (the only one `install_update` installs).

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/updater/update_feed.h"
#include "desktop/updater/update_install.h"

namespace wq {

struct UpdaterState {
  std::string current_version;
  UpdateTarget target;

  std::mutex mutex;
  std::optional<UpdateOffer> offer;  // under `mutex`
  std::atomic<bool> installing{false};
};

}  // namespace wq
