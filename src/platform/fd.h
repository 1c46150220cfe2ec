#pragma once
// An open file descriptor with one owner: it is closed exactly once, when
// its owner goes, unless it is handed on with Release.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orbdex {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // The descriptor, no longer owned here.
  int Release() noexcept { return std::exchange(fd_, -1); }
  // Closes the one held (if any) and holds `fd`. The result of that close
  // is dropped: only a file being written has anything to report at close,
  // and its writer calls Close.
  void Reset(int fd = -1) noexcept {
    int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }
  // Closes it and says how that went: 0, or the errno. EINTR counts as
  // closed (on Linux the descriptor is gone whatever close returns).
  int Close() noexcept {
    int old = std::exchange(fd_, -1);
    if (old < 0 || ::close(old) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace orbdex
