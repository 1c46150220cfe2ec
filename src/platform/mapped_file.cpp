#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exit.h"

namespace orbdex {

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Close() noexcept {
  if (data_ && size_) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

MappedFile MapFileOrFail(FileSystem& fs, const std::string& hostPath) {
  MappedFile m;
  if (int err = fs.Fault(FileOp::Read, hostPath)) throw ProgramExit{ResultCodeFromErrno(err, FileOp::Read)};
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::OpenRead)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw ProgramExit{ResultCodeFromErrno(err, FileOp::Read)};
  }
  if (st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      int err = errno;
      ::close(fd);
      throw ProgramExit{ResultCodeFromErrno(err, FileOp::Read)};
    }
    m.data_ = static_cast<const char*>(p);
    m.size_ = static_cast<std::size_t>(st.st_size);
  }
  ::close(fd);
  return m;
}

}  // namespace orbdex
