#include "platform/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "platform/exit.h"
#include "platform/io.h"

namespace orbdex {
namespace {

// The mappings a SIGBUS handler may mend. A signal handler can reach only
// what is global, so this table is: a few slots, each filled while its
// mapping lives.
struct Guarded {
  std::atomic<std::uintptr_t> base{0};
  std::atomic<std::size_t> size{0};
  std::atomic<std::atomic<bool>*> damaged{nullptr};
};
constexpr int kSlots = 8;
Guarded gGuarded[kSlots];
std::atomic<bool> gHandlerInstalled{false};
long gPageSize = 4096;

void OnBusError(int, siginfo_t* info, void*) {
  auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Guarded& g : gGuarded) {
    std::uintptr_t base = g.base.load();
    if (base && addr >= base && addr < base + g.size.load()) {
      // The page past the file's new end reads as zeros from now on.
      std::uintptr_t page = addr & ~static_cast<std::uintptr_t>(gPageSize - 1);
      // Should this fail, the read faults again and comes back here: a
      // handler has no other way to report anything.
      ::mmap(reinterpret_cast<void*>(page), static_cast<std::size_t>(gPageSize), PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (std::atomic<bool>* d = g.damaged.load()) d->store(true);
      return;
    }
  }
  // Not one of ours: the fault it is.
  ::signal(SIGBUS, SIG_DFL);
}

void InstallHandler() {
  if (gHandlerInstalled.exchange(true)) return;
  gPageSize = ::sysconf(_SC_PAGESIZE);
  struct sigaction sa {};
  sa.sa_sigaction = OnBusError;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  // Fails only for a bad signal number or a bad pointer, neither of them
  // possible here.
  ::sigaction(SIGBUS, &sa, nullptr);
}

int Guard(const char* data, std::size_t size, std::atomic<bool>* damaged) {
  for (int i = 0; i < kSlots; ++i) {
    std::uintptr_t none = 0;
    if (gGuarded[i].base.compare_exchange_strong(none, reinterpret_cast<std::uintptr_t>(data))) {
      gGuarded[i].size.store(size);
      gGuarded[i].damaged.store(damaged);
      return i;
    }
  }
  return -1;  // unguarded: more mappings than slots at once
}

}  // namespace

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    slot_ = std::exchange(other.slot_, -1);
    damaged_ = std::move(other.damaged_);
  }
  return *this;
}

void MappedFile::Close() noexcept {
  if (slot_ >= 0) {
    gGuarded[slot_].size.store(0);
    gGuarded[slot_].damaged.store(nullptr);
    gGuarded[slot_].base.store(0);
    slot_ = -1;
  }
  if (data_ && size_) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

MappedFile MapFileOrFail(FileSystem& fs, const std::string& hostPath) {
  MappedFile m;
  if (int err = fs.Fault(FileOp::Read, hostPath)) throw ProgramExit{ResultCodeFromErrno(err, FileOp::Read)};
  int err = 0;
  UniqueFd fd = OpenRegular(hostPath, O_RDONLY, 0, &err);
  if (!fd) throw ProgramExit{ResultCodeFromErrno(err, FileOp::OpenRead)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Read)};
  if (st.st_size > 0) {
    InstallHandler();
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED) {
      // No room for it in the address space (ulimit -v): out of memory, a
      // fatal end of its own.
      if (errno == ENOMEM) throw std::bad_alloc();
      throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Read)};
    }
    m.data_ = static_cast<const char*>(p);
    m.size_ = static_cast<std::size_t>(st.st_size);
    m.damaged_ = std::make_unique<std::atomic<bool>>(false);
    m.slot_ = Guard(m.data_, m.size_, m.damaged_.get());
    // Mapped, not yet read: where a test cuts the file short under it.
    if (int err = fs.Fault(FileOp::Map, hostPath)) throw ProgramExit{ResultCodeFromErrno(err, FileOp::Read)};
  }
  // The mapping holds the file from here on; the descriptor goes with fd.
  return m;
}

}  // namespace orbdex
