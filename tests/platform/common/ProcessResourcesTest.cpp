// The sockets the process makes and accepts are close-on-exec from the start, so a program
// it starts never holds the port; accepting tells nothing waiting from a new connection.

#include "platform/common/ProcessResources.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace korvane {
namespace {

// Close-on-exec is a descriptor flag, read with F_GETFD; the F_SETFL call in the test below
// changes status flags only and leaves it alone.
bool IsCloseOnExec(int handle) { return (::fcntl(handle, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(ProcessResourcesTest, AcceptedConnectionsAreCloseOnExecAndAnEmptyQueueIsNoneWaiting) {
  const int listening = OpenStreamSocket(AF_INET);
  EXPECT_TRUE(IsCloseOnExec(listening));
  // The port stays zero, so the kernel picks a free one at bind; getsockname then writes it into
  // the same struct, which connect uses later.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // On a blocking socket an accept with nothing queued would wait and hang the test.
  ASSERT_EQ(::fcntl(listening, F_SETFL, O_NONBLOCK), 0);

  EXPECT_EQ(AcceptConnection(listening).Outcome, TAccepted::TOutcome::NoneWaiting);

  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // The kernel completes a loopback connect from the listen backlog, so the connection is already
  // queued when the next accept runs.
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const TAccepted accepted = AcceptConnection(listening);
  ASSERT_EQ(accepted.Outcome, TAccepted::TOutcome::Accepted);
  EXPECT_TRUE(IsCloseOnExec(accepted.Handle));
  EXPECT_EQ(AcceptConnection(listening).Outcome, TAccepted::TOutcome::NoneWaiting) << "one connection, one accept";

  CloseHandle(accepted.Handle);
  ::close(client);
  CloseHandle(listening);
}

TEST(ProcessResourcesTest, TheOpenFileLimitIsRaisedToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const auto problem = RaiseOpenFileLimit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  // A returned problem must mean the soft limit was left as it was.
  if (problem) {
    EXPECT_EQ(after.rlim_cur, before.rlim_cur) << *problem;
  } else {
    EXPECT_EQ(after.rlim_cur, after.rlim_max);
  }
  EXPECT_GE(UsableCoreCount(), 1u);
  // hardware_concurrency may return 0 when it cannot tell, so the upper bound is lifted to 1 to
  // agree with the lower one.
  EXPECT_LE(UsableCoreCount(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace korvane
