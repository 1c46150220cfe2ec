#pragma once
// An array of many plain values in pages of its own, for the sort's work
// on millions of records.
//
// Its pages come from the system as zeros when first touched, so nothing
// writes the whole array before its users do (which they do on several
// threads at once), and its users give pieces of it back on several
// threads at once too (Drop), instead of one thread freeing it all at the
// end: both take about as long as the work on the values itself.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbdex {

template <typename T>
class BigArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  BigArray() = default;
  // `n` values, all bytes zero; out of memory throws std::bad_alloc.
  explicit BigArray(std::size_t n) : size_(n) {
    if (n == 0) return;
    void* p = ::mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
  }
  BigArray(BigArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  BigArray& operator=(BigArray&& o) noexcept {
    if (this != &o) {
      Reset();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  BigArray(const BigArray&) = delete;
  BigArray& operator=(const BigArray&) = delete;
  ~BigArray() { Reset(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // Gives back the memory of the whole pages that values [from, to) lie
  // in; they read as zeros after. Pieces that do not overlap may be given
  // back on several threads at once.
  void Drop(std::size_t from, std::size_t to) {
    if (!data_ || from >= to) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(data_ + from) + page - 1) & ~(page - 1);
    const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(data_ + to) & ~(page - 1);
    // A hint only: should it fail, the memory goes with the array.
    if (b < e) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
  }
  void Reset() noexcept {
    if (data_) ::munmap(data_, Bytes());
    data_ = nullptr;
    size_ = 0;
  }

 private:
  std::size_t Bytes() const { return size_ * sizeof(T); }
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

template <typename T>
bool operator==(const BigArray<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace orbdex
