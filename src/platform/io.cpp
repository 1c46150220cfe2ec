#include "platform/io.h"

#include <unistd.h>

#include <cerrno>

namespace orbdex {

bool WriteAll(int fd, std::string_view data, off_t at) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace orbdex
