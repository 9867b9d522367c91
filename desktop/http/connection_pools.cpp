/*
 * Keeps two counts of live connections, each under its own cap and both under one mutex. Admission
 * raises a count, proving moves a connection from one count to the other, and destroying the place
 * lowers the count that proved_ selects. Places share ownership of the counts, so they may outlive
 * the ConnectionPools that made them.
 */
#include "desktop/http/connection_pools.h"

namespace wq {

struct ConnectionPlace::Shared {
  PoolLimits limits;
  std::mutex mutex;
  int64_t unproved = 0;
  int64_t proved = 0;
};

ConnectionPools::ConnectionPools(PoolLimits limits) : shared_(std::make_shared<ConnectionPlace::Shared>()) {
  shared_->limits = limits;
}

std::unique_ptr<ConnectionPlace> ConnectionPools::admit(UniqueFd& socket, std::string early_bytes) {
  std::lock_guard lock(shared_->mutex);
  // Checked before the socket is moved from, so a refused caller still owns it.
  if (shared_->unproved >= shared_->limits.unproved) return nullptr;
  ++shared_->unproved;
  std::unique_ptr<ConnectionPlace> place(new ConnectionPlace(shared_, std::move(socket)));
  place->early_ = std::move(early_bytes);
  return place;
}

std::unique_ptr<ConnectionPlace> ConnectionPools::admit_proved(UniqueFd& socket, std::string early_bytes) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->proved >= shared_->limits.proved) return nullptr;
  ++shared_->proved;
  std::unique_ptr<ConnectionPlace> place(new ConnectionPlace(shared_, std::move(socket)));
  place->early_ = std::move(early_bytes);
  place->proved_ = true;
  return place;
}

bool ConnectionPlace::prove() {
  std::lock_guard lock(shared_->mutex);
  // Proving twice, or after admit_proved, must not count the connection again.
  if (proved_) return true;
  if (shared_->proved >= shared_->limits.proved) return false;
  --shared_->unproved;
  proved_ = true;
  ++shared_->proved;
  return true;
}

ConnectionPlace::~ConnectionPlace() {
  {
    std::lock_guard lock(shared_->mutex);
    if (proved_)
      --shared_->proved;
    else
      --shared_->unproved;
  }
  // Closed once the count is down, so a peer that sees the end finds the place already free.
  socket_.reset();
}

int64_t ConnectionPools::unproved_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->unproved;
}

int64_t ConnectionPools::proved_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->proved;
}

}  // namespace wq
