#pragma once
// The sort's lines, taken from the mapped file in the order they are to be
// written and laid end to end in buffers by helper threads, while the
// thread that writes the file takes the buffers filled before.
//
// The records lie all over the file, so gathering them is the slow part of
// writing them out; spread over a few threads it keeps pace with the
// write. The helpers only read the mapping and the order and fill their
// own buffers; everything else (the file, the checks, the progress) stays
// with the caller, which takes the chunks strictly in order.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/text_file.h"

namespace orbdex {

class LineIndex;

class LineGather {
 public:
  // Chunk c holds the lines of records order[firsts[c]] up to (not
  // including) order[firsts[c + 1]], the last chunk up to the end of
  // `order`: each normalised to ten values (AppendRecordLineOf) and ended
  // by `end`. `helpers` threads are asked for; with none to be had the
  // caller's thread gathers each chunk when it asks for it.
  LineGather(const LineIndex& lines, std::span<const std::uint32_t> order, std::vector<std::size_t> firsts,
             LineEnd end, unsigned helpers);
  // Stops the helpers and waits for them: none reads the mapping after.
  ~LineGather();
  LineGather(const LineGather&) = delete;
  LineGather& operator=(const LineGather&) = delete;

  struct Chunk {
    std::string_view bytes;
    // starts[j]: where line j of the chunk starts in `bytes`; one more
    // entry than lines, the last the size of `bytes`.
    const std::uint32_t* starts;
    std::size_t lines;
  };
  std::size_t chunks() const { return firsts_.size(); }
  // Chunk c, once it is gathered; chunks are taken in order, from 0, each
  // valid until the next is asked for. A failure of a helper (no memory)
  // is thrown here.
  Chunk Take(std::size_t c);

 private:
  struct Slot {
    std::string bytes;
    std::vector<std::uint32_t> starts;
    std::exception_ptr error;
    // The chunk the slot holds, gathered; -1 for none.
    std::atomic<std::int64_t> ready{-1};
    // The chunk that may be gathered into it next, once the one before it
    // there has been written; kStopped when the helpers are to stop.
    std::atomic<std::int64_t> next{0};
  };
  void Gather(std::size_t c, Slot& slot) const;
  void Help();
  Slot& SlotOf(std::size_t c) { return slots_[c % slots_.size()]; }

  const LineIndex& lines_;
  std::span<const std::uint32_t> order_;
  const std::vector<std::size_t> firsts_;
  const LineEnd end_;
  std::vector<Slot> slots_;
  static constexpr std::int64_t kStopped = -2;
  std::atomic<std::size_t> claimed_{0};  // the next chunk for a helper to take on
  std::vector<std::thread> threads_;
};

}  // namespace orbdex
