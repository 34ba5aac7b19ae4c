// Whose process is at the other end of a local socket: the program and the agent answer only
// their own user. A connected pair of this process stands for the peer, so the check is
// tested without root (the tests that run a peer as another user need root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/peer.hpp"
#include "platform/unique_fd.hpp"

namespace brenvo::platform {
namespace {

TEST(PlatformPeer, OnlyTheUserThePeerRunsAsIsConfirmed) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const UniqueFd a(pair[0]);
  const UniqueFd b(pair[1]);
  const uid_t me = ::geteuid();
  EXPECT_EQ(peer_uid(a.get()), me);
  EXPECT_TRUE(peer_runs_as(a.get(), me));
  EXPECT_TRUE(peer_runs_as(b.get(), me));
  for (const uid_t other : {me + 1, me - 1, uid_t{0} == me ? uid_t{65534} : uid_t{0}}) {
    EXPECT_FALSE(peer_runs_as(a.get(), other)) << "peer taken as uid " << other;
  }

  // What is no connected socket confirms nobody.
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  const UniqueFd read_end(pipe_ends[0]);
  const UniqueFd write_end(pipe_ends[1]);
  EXPECT_FALSE(peer_runs_as(read_end.get(), me));
  EXPECT_FALSE(peer_runs_as(-1, me));
}

}  // namespace
}  // namespace brenvo::platform
