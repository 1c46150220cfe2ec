#pragma once
// Second programs in child processes: a piece of a test run in a forked
// child under a time limit (a read or an open that blocks fails the test
// instead of hanging it), with mounts of its own when it asks, handing back
// what it wrote; and the pipes by which two processes meet.

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace orbdex::test {

struct ChildResult {
  bool timedOut = false;
  bool finished = false;  // it returned (not killed, not _exit by itself)
  std::string out;        // what the body returned
};

// Everything up to the end of `fd`.
inline std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// Whether a byte came on `fd` within `ms` milliseconds (and was read).
inline bool ByteWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  char c;
  return r == 1 && ::read(fd, &c, 1) == 1;
}

// One process's ends of the two pipes between two processes.
struct Meeting {
  int tell = -1, hear = -1;
};

// Tells the other process it is here and waits for it to be there too;
// false when it does not come within 5 seconds.
inline bool Meet(const Meeting& m) {
  char c = 1;
  return ::write(m.tell, &c, 1) == 1 && ByteWithin(m.hear, 5000);
}

// `body` runs in the child, which is killed after `seconds`.
inline ChildResult InChild(const std::function<std::string()>& body, int seconds = 10) {
  int p[2];
  if (::pipe(p) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    ::alarm(static_cast<unsigned>(seconds));
    std::string s = body();
    std::size_t done = 0;
    while (done < s.size()) {
      ssize_t n = ::write(p[1], s.data() + done, s.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(p[1]);
  ChildResult r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.timedOut = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
  r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// In a child: mounts of its own, gone with it. False where that is not
// allowed (not root, or no mount namespaces here).
inline bool PrivateMounts() {
  return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A small tmpfs at `dir`; with `readOnly`, `fill` (run first) makes its
// files and it is then made read-only.
inline bool MountTmpfs(const std::string& dir, const char* size, bool readOnly = false,
                       const std::function<void()>& fill = nullptr) {
  std::string options = std::string("size=") + size;
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
  if (fill) fill();
  return !readOnly || ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace orbdex::test
