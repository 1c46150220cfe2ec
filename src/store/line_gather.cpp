#include "store/line_gather.h"

#include <algorithm>
#include <system_error>

#include "platform/lines.h"
#include "platform/parallel.h"
#include "store/datafile.h"
#include "store/record_format.h"

namespace orbdex {

LineGather::LineGather(const LineIndex& lines, std::span<const std::uint32_t> order,
                       std::vector<std::size_t> firsts, LineEnd end, unsigned helpers)
    : lines_(lines), order_(order), firsts_(std::move(firsts)), end_(end) {
  // Two slots a helper: one being filled while the other waits its turn.
  slots_ = std::vector<Slot>(std::max(2u, 2 * helpers));
  for (std::size_t k = 0; k < slots_.size(); ++k) slots_[k].next.store(static_cast<std::int64_t>(k));
  if (firsts_.size() < 2) helpers = 0;  // one chunk: nothing to overlap it with
  try {
    for (unsigned t = 0; t < helpers; ++t) threads_.push_back(StartWorker([this] { Help(); }));
  } catch (const std::system_error&) {
    // Fewer threads than asked for; with none, Take gathers.
  }
}

LineGather::~LineGather() {
  for (Slot& slot : slots_) {
    slot.next.store(kStopped);
    slot.next.notify_all();
  }
  for (std::thread& t : threads_) t.join();
}

void LineGather::Gather(std::size_t c, Slot& slot) const {
  const std::size_t from = firsts_[c];
  const std::size_t to = c + 1 < firsts_.size() ? firsts_[c + 1] : order_.size();
  slot.bytes.clear();
  slot.starts.clear();
  slot.starts.reserve(to - from + 1);
  // No record line is longer than ten values of the most bytes a value
  // holds, their separators and a line end: room for all at once, so the
  // buffer never moves while it fills. Pages not written cost nothing.
  constexpr std::size_t kLongestLine = kFieldCount * (FieldText::kMax + 1) + 2;
  slot.bytes.reserve((to - from) * kLongestLine);
  const std::string_view lineEnd = LineEndBytes(end_);
  for (std::size_t i = from; i < to; ++i) {
    // Records come from all over the file: fetch ahead, first where a line
    // starts, then the line itself.
    if (i + 64 < to) __builtin_prefetch(lines_.EntryOf(order_[i + 64]));
    if (i + 32 < to) {
      const char* ahead = lines_.Start(order_[i + 32]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    slot.starts.push_back(static_cast<std::uint32_t>(slot.bytes.size()));
    AppendRecordLineOf(lines_[order_[i]], &slot.bytes);
    slot.bytes.append(lineEnd);
  }
  slot.starts.push_back(static_cast<std::uint32_t>(slot.bytes.size()));
}

void LineGather::Help() {
  for (;;) {
    const std::size_t c = claimed_.fetch_add(1);
    if (c >= firsts_.size()) return;
    // Its slot is free once the chunk that held it before has been written.
    Slot& slot = SlotOf(c);
    for (std::int64_t next = slot.next.load(std::memory_order_acquire); next != static_cast<std::int64_t>(c);
         next = slot.next.load(std::memory_order_acquire)) {
      if (next == kStopped) return;
      slot.next.wait(next);
    }
    try {
      Gather(c, slot);
    } catch (...) {
      slot.error = std::current_exception();
    }
    slot.ready.store(static_cast<std::int64_t>(c), std::memory_order_release);
    slot.ready.notify_all();
  }
}

LineGather::Chunk LineGather::Take(std::size_t c) {
  if (c > 0) {
    // The chunk before is written: its slot is free for the one that comes
    // a round of slots later.
    Slot& before = SlotOf(c - 1);
    before.next.store(static_cast<std::int64_t>(c - 1 + slots_.size()), std::memory_order_release);
    before.next.notify_all();
  }
  Slot& slot = SlotOf(c);
  if (threads_.empty()) {
    Gather(c, slot);
  } else {
    for (std::int64_t r = slot.ready.load(std::memory_order_acquire); r != static_cast<std::int64_t>(c);
         r = slot.ready.load(std::memory_order_acquire))
      slot.ready.wait(r);
    if (slot.error) std::rethrow_exception(slot.error);
  }
  return {slot.bytes, slot.starts.data(), slot.starts.size() - 1};
}

}  // namespace orbdex
