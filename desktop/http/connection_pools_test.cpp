#include "desktop/http/connection_pools.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <vector>

namespace wq {
namespace {

// One end of a connected pair for the pools, the other kept to see what the
// pools did to it.
struct Pair {
  UniqueFd ours, theirs;
};

Pair connected_pair() {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Whether the pools shut the connection down (its peer reads the end).
bool shut_down(const Pair& pair) {
  char byte;
  return ::recv(pair.theirs.get(), &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(ConnectionPools, ProvedConnectionsHaveACapOfTheirOwn) {
  ConnectionPools pools({.unproved = 2, .proved = 1});
  std::vector<Pair> pairs(2);
  std::vector<std::unique_ptr<ConnectionPlace>> places;
  for (auto& pair : pairs) {
    pair = connected_pair();
    places.push_back(pools.admit(pair.ours, "GET"));
    ASSERT_TRUE(places.back());
  }
  EXPECT_EQ(places[0]->early_bytes(), "GET");
  EXPECT_TRUE(places[0]->prove());
  EXPECT_FALSE(places[1]->prove());  // the proved pool is full
  EXPECT_EQ(pools.proved_count(), 1);
  EXPECT_EQ(pools.unproved_count(), 1);
  // A proved connection's place doesn't count against the first pool.
  auto third = connected_pair();
  auto place = pools.admit(third.ours);
  ASSERT_TRUE(place);

  // Leaving frees the place and closes the socket.
  places[0].reset();
  EXPECT_EQ(pools.proved_count(), 0);
  EXPECT_TRUE(shut_down(pairs[0]));
  EXPECT_TRUE(places[1]->prove());
}

TEST(ConnectionPools, ANewcomerIsTurnedAwayWhenNoneMayBeDropped) {
  ConnectionPools pools({.unproved = 1, .proved = 1});
  auto first = connected_pair();
  auto second = connected_pair();
  auto place = pools.admit(first.ours);
  ASSERT_TRUE(place);
  EXPECT_FALSE(pools.admit(second.ours));
  EXPECT_TRUE(second.ours.valid());  // left with the caller, for its 503
  EXPECT_FALSE(shut_down(first));
  place.reset();
  EXPECT_TRUE(pools.admit(second.ours));
}

}  // namespace
}  // namespace wq
