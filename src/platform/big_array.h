#pragma once
// An array of many plain values in pages of its own, for the sort's work
// on millions of records.
//
// Its pages come from the system as zeros when first touched, so nothing
// writes the whole array before its users do (which they do on several
// threads at once); its pages can serve a second array when the first is
// done with (As), and go back to the system on a thread of their own
// (FreeInBackground): zeroing and freeing a large array each take about as
// long as the work on its values.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/parallel.h"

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
  explicit BigArray(std::size_t n) : size_(n), bytes_(n * sizeof(T)) {
    if (n == 0) return;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
  }
  BigArray(BigArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        bytes_(std::exchange(o.bytes_, 0)) {}
  BigArray& operator=(BigArray&& o) noexcept {
    if (this != &o) {
      Reset();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      bytes_ = std::exchange(o.bytes_, 0);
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

  void Reset() noexcept {
    if (data_) ::munmap(data_, bytes_);
    data_ = nullptr;
    size_ = bytes_ = 0;
  }

  // The same pages, now an array of `n` values of U (as many as fit at
  // most), for work that follows the work on these values; this array is
  // left empty. What the pages hold is U's from here on, so nothing may
  // read a T of them after.
  template <typename U>
  BigArray<U> As(std::size_t n) && {
    if (n * sizeof(U) > bytes_) throw std::bad_alloc();
    BigArray<U> a;
    a.data_ = reinterpret_cast<U*>(data_);
    a.size_ = n;
    a.bytes_ = bytes_;
    data_ = nullptr;
    size_ = bytes_ = 0;
    return a;
  }

 private:
  template <typename>
  friend class BigArray;
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t bytes_ = 0;  // of its pages, which may hold more than size_ values
};

// Gives an array's pages back on a thread of its own: freeing a large one
// takes a while, and nothing needs to wait for it.
template <typename T>
void FreeInBackground(BigArray<T> a) {
  if (a.empty()) return;
  try {
    StartWorker([x = std::move(a)]() mutable { x.Reset(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the pages go here, with `a`.
  }
}

template <typename T>
bool operator==(const BigArray<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace orbdex
