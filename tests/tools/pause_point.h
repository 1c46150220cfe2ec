#pragma once
// A named pause point of the file layer, for a tool run in a child
// process: the fault hook stops the child at the first operation `op` on a
// file whose host path holds `part`, tells the parent, and waits there for
// the parent's word (or to be killed). What the parent does meanwhile
// happens while the child stands at that point, never by timing.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/result_codes.h"
#include "tools/common.h"

namespace orbdex::test {

class PausePoint {
 public:
  PausePoint(FileOp op, std::string part) : op_(op), part_(std::move(part)) {
    if (::pipe(reached_) != 0 || ::pipe(go_) != 0) reached_[0] = -1;
  }
  ~PausePoint() {
    for (int fd : {reached_[0], reached_[1], go_[0], go_[1]})
      if (fd >= 0) ::close(fd);
  }

  // The hook for the child's tool.
  tools::ToolHooks Hooks() {
    tools::ToolHooks h;
    h.faultHook = [this](FileOp op, const std::string& path) {
      if (!fired_ && op == op_ && path.find(part_) != std::string::npos) {
        fired_ = true;
        char c = 'x';
        if (::write(reached_[1], &c, 1) != 1) return 0;
        while (::read(go_[0], &c, 1) < 0) {
        }
      }
      return 0;
    };
    return h;
  }

  // Starts `body` in a child process; its exit status is body's.
  void Start(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::alarm(20);  // never hangs the suite
      ::_exit(body());
    }
  }
  // True once the child stands at the point (within `seconds`).
  bool Reached(int seconds = 10) {
    pollfd p{reached_[0], POLLIN, 0};
    char c;
    return ::poll(&p, 1, seconds * 1000) == 1 && ::read(reached_[0], &c, 1) == 1;
  }
  void Release() {
    char c = 'g';
    if (::write(go_[1], &c, 1) != 1) return;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // The child's wait status.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return status;
  }

 private:
  FileOp op_;
  std::string part_;
  int reached_[2] = {-1, -1}, go_[2] = {-1, -1};
  bool fired_ = false;  // in the child
  pid_t pid_ = -1;
};

}  // namespace orbdex::test
