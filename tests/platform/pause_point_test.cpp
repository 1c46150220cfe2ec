#include "platform/pause_point.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace orbdex {
namespace {

// Runs the hook that ORBDEX_PAUSE_AT=`setting` asks for, in a child, on the
// operations given: how many it had passed when it stopped, or -1 when it
// never stopped.
int StopsAfter(const char* setting, std::initializer_list<std::pair<FileOp, const char*>> ops) {
  int seen[2];
  if (::pipe(seen) != 0) return -2;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ORBDEX_PAUSE_AT", setting, 1);
    FaultHook hook = PausePointFromEnvironment();
    char n = 0;
    for (auto [op, path] : ops) {
      if (hook) hook(op, path);
      ++n;
      if (::write(seen[1], &n, 1) != 1) ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(seen[1]);
  int status = 0;
  ::waitpid(pid, &status, WUNTRACED);
  int stoppedAfter = -1;
  if (WIFSTOPPED(status)) {
    // What it passed before the stop is in the pipe already.
    ::fcntl(seen[0], F_SETFL, O_NONBLOCK);
    char n;
    stoppedAfter = 0;
    while (::read(seen[0], &n, 1) == 1) stoppedAfter = n;
    ::kill(pid, SIGCONT);
    ::waitpid(pid, &status, 0);
  }
  ::close(seen[0]);
  return stoppedAfter;
}

TEST(PausePointTest, StopsAtTheFirstMatchingOperationOnly) {
  EXPECT_EQ(StopsAfter("rename:orbdex.tmp.", {{FileOp::Write, "/d/orbdex.tmp.AB"},
                                              {FileOp::Rename, "/d/orbdex.tmp.AB"},
                                              {FileOp::Rename, "/d/orbdex.tmp.CD"}}),
            1);
  struct Case {
    const char* setting;
  } unmatched[] = {{"rename:other"}, {"bogus:orbdex"}, {"no colon"}};
  for (auto c : unmatched)
    EXPECT_EQ(StopsAfter(c.setting, {{FileOp::Rename, "/d/orbdex.tmp.AB"}}), -1) << c.setting;
}

}  // namespace
}  // namespace orbdex
