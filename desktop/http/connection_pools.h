#pragma once
// The live connections of one listener, in two pools with caps of their own:
// connections that have not proved themselves yet, and those that have (the
// command channel's, once they showed this run's secret). A server whose
// connections never prove anything (the app server, the media server) uses
// only the first.
//
// Thread-safe: the accept loop admits, each connection's thread proves and
// leaves.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/unique_fd.h"

namespace wq {

struct PoolLimits {
  // The largest number of live connections that have not proved themselves.
  int64_t unproved = 64;
  // The largest number of live connections that have.
  int64_t proved = 0;
};

class ConnectionPools;

// One admitted connection: its socket and its place in a pool. Destroying it
// leaves the pool, then closes the socket.
class ConnectionPlace {
 public:
  ~ConnectionPlace();
  ConnectionPlace(const ConnectionPlace&) = delete;
  ConnectionPlace& operator=(const ConnectionPlace&) = delete;

  int fd() const { return socket_.get(); }
  // Bytes the accept loop read from the connection before its handler ran
  // (its whole head, when the server reads heads first).
  const std::string& early_bytes() const { return early_; }
  // Moves the connection into the pool of those that proved themselves;
  // false when that pool is full.
  bool prove();

 private:
  friend class ConnectionPools;
  struct Shared;
  ConnectionPlace(std::shared_ptr<Shared> shared, UniqueFd socket)
      : shared_(std::move(shared)), socket_(std::move(socket)) {}

  std::shared_ptr<Shared> shared_;
  UniqueFd socket_;
  std::string early_;
  bool proved_ = false;  // under the pools' lock
};

class ConnectionPools {
 public:
  explicit ConnectionPools(PoolLimits limits);

  // A place in the first pool for a new connection, taking its socket and
  // the bytes already read from it; none (the socket left with the caller)
  // when that pool is full.
  std::unique_ptr<ConnectionPlace> admit(UniqueFd& socket, std::string early_bytes = {});
  // A place straight in the second pool, for a connection its head already
  // proved; none (the socket left with the caller) when that pool is full.
  std::unique_ptr<ConnectionPlace> admit_proved(UniqueFd& socket, std::string early_bytes);

  // Figures for tests.
  int64_t unproved_count() const;
  int64_t proved_count() const;

 private:
  std::shared_ptr<ConnectionPlace::Shared> shared_;
};

}  // namespace wq
