// What a child process gets from us: standard input from /dev/null, no other descriptor, and a wait that ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "core/child_process.h"
#include "core/fd_io.h"

namespace sayvo {
namespace {

std::string output_of(const std::string& script) {
  auto child = ChildProcess::start({"/bin/sh", "-c", script}, {ChildOutput::pipe, ChildOutput::inherit, false});
  if (!child) return "start failed: " + child.error();
  std::string output;
  char buffer[512];
  while (auto got = read_some(child->stdout_fd(), buffer)) {
    if (*got == 0) break;
    output.append(buffer, *got);
  }
  (void)child->wait();
  return output;
}

TEST(ChildProcess, GetsNullInputAndNoOtherDescriptorOfOurs) {
  // A descriptor left without close-on-exec, as libraries sometimes leave them.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  EXPECT_EQ(output_of("readlink /proc/$$/fd/0"), "/dev/null\n");
  EXPECT_EQ(output_of("ls /proc/$$/fd | sort -n | tr '\\n' ' '"), "0 1 2 ");
  ::close(leaked);
}

TEST(ChildProcess, AWaitWithALimitStopsAChildThatHangs) {
  auto child = ChildProcess::start({"/bin/sleep", "30"}, {});
  ASSERT_TRUE(child);
  pid_t pid = child->pid();
  auto status = child->wait_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "timed out after 100 ms");
  EXPECT_EQ(child->pid(), -1);
  EXPECT_NE(::kill(pid, 0), 0);  // reaped, gone

  auto quick = ChildProcess::start({"/bin/true"}, {});
  ASSERT_TRUE(quick);
  auto ended = quick->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->success());
}

}  // namespace
}  // namespace sayvo
