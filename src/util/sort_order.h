#pragma once
// The order in which the sort writes records, computed in O(N log N).
//
// The sort's passes: pass p takes record p if it is still unwritten, else
// the lowest-numbered unwritten one, unless some unwritten record has a
// strictly smaller key, in which case the lowest-numbered record with the
// smallest key is taken. Keys compare as unsigned byte strings.
//
// Every pass takes a record with the smallest unwritten key, so the records
// come out in key order and the passes only choose within each run of equal
// keys. The keys are put in order by a stable radix sort on their bytes,
// eight at a time: the bytes at hand decide, and a key is looked up again
// only where records agree on all eight. Equal keys thus cost a few
// sequential passes and no comparisons.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/big_array.h"
#include "platform/parallel.h"

namespace orbdex {

namespace sortorder {

// A record in the sort: eight bytes of its key (from byte 8 * depth, the
// depth its span of the sort has reached) big-endian and padded with zeros,
// and how many key bytes remain from there, capped at 9 ("more than this
// chunk"). Byte positions 0 to 7 of the chunk are the sort's digits 0 to 7,
// and the capped remainder is digit 8: a key that ends within the chunk is
// a prefix of any longer key that agrees with its chunk, so the shorter
// comes first.
struct Entry {
  std::uint64_t chunk;
  std::uint32_t record;
  // Bits 0-3: the remainder; 4-7, at depth 0: the remainder at depth 1;
  // kFirst: the first record of a run of equal keys.
  std::uint32_t rest;
};

inline constexpr std::uint32_t kFirst = 0x80000000u;
inline constexpr std::uint32_t kRestMask = 0xF;
inline constexpr unsigned kMore = 9;  // the remainder: the key goes on past the chunk

// The eight bytes of `key` from `from`, and how many remain, capped.
inline std::uint64_t ChunkAt(std::string_view key, std::size_t from, std::uint32_t* rest) {
  std::size_t left = key.size() > from ? key.size() - from : 0;
  *rest = static_cast<std::uint32_t>(std::min<std::size_t>(left, kMore));
  std::uint64_t c = 0;
  if (left >= 8) {
    std::memcpy(&c, key.data() + from, 8);
    return __builtin_bswap64(c);
  }
  for (std::size_t i = 0; i < 8; ++i)
    c = c << 8 | (i < left ? static_cast<unsigned char>(key[from + i]) : 0u);
  return c;
}

inline unsigned Digit(const Entry& e, unsigned pos) {
  return pos < 8 ? static_cast<unsigned>(e.chunk >> (56 - 8 * pos)) & 0xFF : e.rest & kRestMask;
}

// A part of the sort still to do: entries [lo, hi) agree on the key up to
// digit `pos` of chunk `depth`; pos kMore means on the whole chunk, with
// more to come.
struct Span {
  std::size_t lo, hi;
  std::uint32_t depth;
  unsigned pos;
  // Where its entries stand: 0 the result (byKey), 1 the other array. Each
  // distribution moves them from one to the other; runs that end in the
  // other go back to their places in the result.
  unsigned in = 0;
};

// Where the m threads of a team meet between steps. The steps are short
// and the threads all at work, so each waits a moment on its processor
// before it sleeps: waking a sleeping thread costs more than most steps.
class Meeting {
 public:
  explicit Meeting(unsigned m) : m_(m) {}
  void ArriveAndWait() {
    const unsigned r = round_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == m_) {
      arrived_.store(0, std::memory_order_relaxed);
      round_.store(r + 1, std::memory_order_release);
      round_.notify_all();
      return;
    }
    for (int spin = 0; spin < 4096; ++spin) {
      if (round_.load(std::memory_order_acquire) != r) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    while (round_.load(std::memory_order_acquire) == r) round_.wait(r, std::memory_order_acquire);
  }

 private:
  const unsigned m_;
  std::atomic<unsigned> arrived_{0};
  std::atomic<unsigned> round_{0};
};

// Member t of m threads that work together, meeting between steps.
struct Team {
  unsigned t, m;
  Meeting* meet;

  void Sync() const {
    if (m > 1) meet->ArriveAndWait();
  }
  bool Lead() const { return t == 0; }
  // Member k's share of [lo, hi).
  static std::size_t Share(std::size_t lo, std::size_t hi, unsigned k, unsigned m) {
    return lo + (hi - lo) * k / m;
  }
  std::size_t From(std::size_t lo, std::size_t hi) const { return Share(lo, hi, t, m); }
  std::size_t To(std::size_t lo, std::size_t hi) const { return Share(lo, hi, t + 1, m); }
};

// Runs work(team) in up to `wanted` threads at once, as many as can be had
// (at least this one).
template <typename Work>
void AsTeam(unsigned wanted, Work work) {
  std::atomic<unsigned> size{0};
  std::optional<Meeting> meet;
  auto member = [&](unsigned t) {
    size.wait(0);
    work(Team{t, size.load(), &*meet});
  };
  std::vector<std::thread> others;
  others.reserve(wanted);
  try {
    for (unsigned t = 1; t < wanted; ++t) others.push_back(StartWorker([&member, t] { member(t); }));
  } catch (const std::system_error&) {
  }
  unsigned m = static_cast<unsigned>(others.size()) + 1;
  meet.emplace(m);
  size.store(m);
  size.notify_all();
  member(0);
  for (auto& o : others) o.join();
}

// The most threads that sort at once.
inline constexpr unsigned kMostThreads = 8;

// What a Step works with: shared by a team, or one thread's own.
struct Scratch {
  Span span;
  bool ended;  // the span is one run of equal keys
  std::uint64_t differ[kMostThreads];
  std::uint32_t restDiffer[kMostThreads];
  std::size_t at[kMostThreads * 256];
  std::size_t starts[257];
};

template <typename KeyOf>
struct Sorter {
  Entry* arrays[2];             // the result, and one as large
  const std::uint64_t* second;  // by record: the chunk at depth 1
  const KeyOf& keyOf;

  // Entries [lo, hi) moved on from chunk `depth` to the next. The keys are
  // all over memory: the second chunk was kept when the keys were read in
  // order; deeper ones are found a batch at a time and fetched ahead, so
  // that the loads overlap.
  void Refill(Entry* a, std::size_t lo, std::size_t hi, std::uint32_t depth) {
    constexpr std::size_t kBatch = 16;
    if (depth == 0) {
      for (std::size_t i = lo; i < hi; ++i) {
        if (i + kBatch < hi) __builtin_prefetch(&second[a[i + kBatch].record]);
        a[i].chunk = second[a[i].record];
        a[i].rest = a[i].rest >> 4 & kRestMask;
      }
      return;
    }
    std::size_t from = 8 * (static_cast<std::size_t>(depth) + 1);
    std::string_view keys[kBatch];
    for (std::size_t i = lo; i < hi; i += kBatch) {
      std::size_t m = std::min(kBatch, hi - i);
      for (std::size_t j = 0; j < m; ++j) {
        keys[j] = keyOf(a[i + j].record);
        __builtin_prefetch(keys[j].data() + from);
      }
      for (std::size_t j = 0; j < m; ++j) a[i + j].chunk = ChunkAt(keys[j], from, &a[i + j].rest);
    }
  }

  // One step on sc.span, by every member of `team` together: the first
  // digit on which its entries differ is found (moving on to the next chunk
  // of the keys while they agree on the whole of this one), and the entries
  // are distributed by it, keeping their order, into the other array, as
  // the spans the lead adds to `out`. A span of one key is marked as a run
  // and ends there, in the result.
  void Step(const Team& team, Scratch& sc, std::vector<Span>& out) {
    Span& s = sc.span;  // written by the lead only, between meetings
    Entry* const result = arrays[0];
    Entry* const a = arrays[s.in];
    Entry* const other = arrays[s.in ^ 1];
    for (;;) {
      if (s.pos == kMore) {
        Refill(a, team.From(s.lo, s.hi), team.To(s.lo, s.hi), s.depth);
        team.Sync();
        if (team.Lead()) ++s.depth, s.pos = 0;
        team.Sync();
      }
      const Entry first = a[s.lo];
      std::uint64_t d = 0;
      std::uint32_t r = 0;
      for (std::size_t i = team.From(s.lo, s.hi), end = team.To(s.lo, s.hi); i < end; ++i) {
        d |= a[i].chunk ^ first.chunk;
        r |= a[i].rest ^ first.rest;
      }
      sc.differ[team.t] = d;
      sc.restDiffer[team.t] = r & kRestMask;
      team.Sync();
      if (team.Lead()) {
        d = r = 0;
        for (unsigned k = 0; k < team.m; ++k) d |= sc.differ[k], r |= sc.restDiffer[k];
        sc.ended = false;
        if (d != 0)
          s.pos = static_cast<unsigned>(__builtin_clzll(d)) / 8;
        else if (r != 0)
          s.pos = 8;
        else if ((first.rest & kRestMask) != kMore)
          sc.ended = true;
        else
          s.pos = kMore;
      }
      team.Sync();
      if (sc.ended) {
        if (s.in) {
          const std::size_t from = team.From(s.lo, s.hi);
          std::memcpy(result + from, a + from, (team.To(s.lo, s.hi) - from) * sizeof(Entry));
          team.Sync();
        }
        if (team.Lead()) result[s.lo].rest |= kFirst;
        return;
      }
      if (s.pos != kMore) break;
    }
    // Each member counts the digits of its share; then where its entries of
    // each digit go: shares in order, so equal digits keep their order.
    const unsigned pos = s.pos;
    const std::size_t lo = team.From(s.lo, s.hi), hi = team.To(s.lo, s.hi);
    std::size_t* at = &sc.at[team.t * 256];
    std::fill(at, at + 256, 0);
    for (std::size_t i = lo; i < hi; ++i) ++at[Digit(a[i], pos)];
    team.Sync();
    if (team.Lead()) {
      std::size_t next = s.lo;
      for (unsigned dgt = 0; dgt < 256; ++dgt) {
        sc.starts[dgt] = next;
        for (unsigned k = 0; k < team.m; ++k) {
          std::size_t c = sc.at[k * 256 + dgt];
          sc.at[k * 256 + dgt] = next;
          next += c;
        }
      }
      sc.starts[256] = next;
    }
    team.Sync();
    for (std::size_t i = lo; i < hi; ++i) other[at[Digit(a[i], pos)]++] = a[i];
    team.Sync();
    // One record, or keys that end together: a run that ends here.
    auto ends = [pos](unsigned dgt, std::size_t from, std::size_t to) {
      return to - from == 1 || (pos == 8 && dgt != kMore);
    };
    if (other != result) {
      // Such runs go back to their places in the result, each member
      // copying what of them lies in its share.
      for (unsigned dgt = 0; dgt < 256; ++dgt) {
        const std::size_t from = std::max(sc.starts[dgt], lo), to = std::min(sc.starts[dgt + 1], hi);
        if (from < to && ends(dgt, sc.starts[dgt], sc.starts[dgt + 1]))
          std::memcpy(result + from, other + from, (to - from) * sizeof(Entry));
      }
      team.Sync();
    }
    if (!team.Lead()) return;
    for (unsigned dgt = 0; dgt < 256; ++dgt) {
      std::size_t from = sc.starts[dgt], to = sc.starts[dgt + 1];
      if (from == to) continue;
      if (ends(dgt, from, to))
        result[from].rest |= kFirst;
      else
        out.push_back({from, to, s.depth, pos == 8 ? kMore : pos + 1, s.in ^ 1});
    }
  }

  // A short span by insertion, which keeps equal entries in order; runs that
  // agree on the whole chunk and go on go back on the stack, the others
  // end, in the result.
  void Small(Span s, std::vector<Span>& stack) {
    Entry* const a = arrays[s.in];
    if (s.pos == kMore) Refill(a, s.lo, s.hi, s.depth++);
    auto less = [](const Entry& x, const Entry& y) {
      return x.chunk < y.chunk || (x.chunk == y.chunk && (x.rest & kRestMask) < (y.rest & kRestMask));
    };
    for (std::size_t i = s.lo + 1; i < s.hi; ++i) {
      Entry e = a[i];
      std::size_t j = i;
      for (; j > s.lo && less(e, a[j - 1]); --j) a[j] = a[j - 1];
      a[j] = e;
    }
    for (std::size_t i = s.lo; i < s.hi;) {
      std::size_t j = i + 1;
      while (j < s.hi && !less(a[i], a[j])) ++j;
      if (j - i > 1 && (a[i].rest & kRestMask) == kMore) {
        stack.push_back({i, j, s.depth, kMore, s.in});
      } else {
        if (s.in) std::memcpy(arrays[0] + i, a + i, (j - i) * sizeof(Entry));
        arrays[0][i].rest |= kFirst;
      }
      i = j;
    }
  }

  // A span and all that comes of it, in this thread alone.
  void Finish(Span s) {
    Scratch sc;
    const Team alone{0, 1, nullptr};
    std::vector<Span> stack{s};
    while (!stack.empty()) {
      sc.span = stack.back();
      stack.pop_back();
      if (sc.span.hi - sc.span.lo <= 16)
        Small(sc.span, stack);
      else
        Step(alone, sc, stack);
    }
  }
};

// SortOrderOf with its threads chosen: `threads`, held to 1 to kMostThreads
// (eight), fewer when no more can be had; spans of at least `largeSpan`
// entries are split by all of them together.
// `stop`, when given, is asked now and then by this thread: true gives up
// (the result is then empty), so that long work heeds an interrupt.
template <typename KeyOf>
BigArray<std::uint32_t> OrderOf(std::uint32_t n, KeyOf keyOf, unsigned threads, std::size_t largeSpan,
                                const std::function<bool()>& stop = {}) {
  if (n == 0) return {};
  std::atomic<bool> stopped{false};
  auto asked = [&stop] { return stop && stop(); };
  largeSpan = std::max<std::size_t>(largeSpan, 2);

  // byKey: the records in key order, equal keys in record order, the first
  // of each run of equal keys marked. While it is sorted, 40 bytes a record.
  BigArray<Entry> byKey(n), tmp(n);
  BigArray<std::uint64_t> second(n);
  Sorter<KeyOf> sorter{{byKey.data(), tmp.data()}, second.data(), keyOf};
  std::vector<Span> spans{{0, n, 0, 0}}, small;
  Scratch shared;
  bool more = false;
  std::atomic<std::size_t> taken{0};
  // Then the passes' choices: own[r / 64] bit r % 64 is set when record r
  // stands in its own run's stretch of passes (see below).
  std::unique_ptr<std::atomic<std::uint64_t>[]> own;
  BigArray<std::uint32_t> order;
  std::thread freeing;
  AsTeam(std::clamp(threads, 1u, kMostThreads), [&](const Team& team) {
    for (std::uint32_t i = team.From(0, n), end = team.To(0, n); i < end; ++i) {
      std::string_view key = keyOf(i);
      std::uint32_t rest, rest1;
      byKey[i].chunk = ChunkAt(key, 0, &rest);
      byKey[i].record = i;
      second[i] = ChunkAt(key, 8, &rest1);
      byKey[i].rest = rest | rest1 << 4;
    }
    // Large spans are split by the whole team, one at a time; the rest are
    // then shared out whole, the largest first.
    for (;;) {
      team.Sync();
      if (team.Lead()) {
        more = false;
        if (asked()) {
          stopped = true;
          spans.clear();
          small.clear();
        }
        while (!spans.empty() && !more) {
          Span s = spans.back();
          spans.pop_back();
          if (team.m > 1 && s.hi - s.lo >= largeSpan)
            shared.span = s, more = true;
          else
            small.push_back(s);
        }
        if (!more)
          std::sort(small.begin(), small.end(),
                    [](const Span& x, const Span& y) { return x.hi - x.lo > y.hi - y.lo; });
      }
      team.Sync();
      if (!more) break;
      sorter.Step(team, shared, spans);
    }
    for (std::size_t k; !stopped && (k = taken.fetch_add(1)) < small.size();) {
      sorter.Finish(small[k]);
      if (team.Lead() && asked()) stopped = true;
    }
    team.Sync();
    if (stopped) return;
    if (team.Lead()) {
      // The sort's second array goes back while the passes are worked out.
      try {
        freeing = StartWorker([&tmp] { tmp.Reset(); });
      } catch (const std::system_error&) {
        tmp.Reset();
      }
      own.reset(new std::atomic<std::uint64_t>[(n + 63) / 64]());
      // The second chunks are done with: their pages hold the order, so
      // the memory held stays that of the sort.
      order = std::move(second).As<std::uint32_t>(n);
    }
    team.Sync();
    // The passes. Every pass takes a record of the smallest key unwritten,
    // so the run of equal keys at places [s, e) of byKey is written by
    // passes s to e - 1, and no record of another run is unwritten then but
    // those of larger keys. Pass p therefore takes record p when p is of
    // this run and unwritten (the candidate, of the smallest key), and
    // otherwise the lowest-numbered unwritten record of the run: the
    // candidate is then written, of a larger key, or the lowest unwritten
    // of all, which is that one. Only records that stand in their own
    // run's stretch [s, e) can be taken as p, so the runs are worked out
    // apart, each member's share of them beginning on a run.
    auto runFrom = [&](unsigned k) {
      if (k == team.m) return static_cast<std::size_t>(n);
      std::size_t i = Team::Share(0, n, k, team.m);
      while (i < n && !(byKey[i].rest & kFirst)) ++i;
      return i;
    };
    const std::size_t from = runFrom(team.t), to = runFrom(team.t + 1);
    auto forEachRun = [&](auto work) {
      for (std::size_t s = from; s < to;) {
        std::size_t e = s + 1;
        while (e < to && !(byKey[e].rest & kFirst)) ++e;
        work(s, e);
        s = e;
      }
    };
    forEachRun([&](std::size_t s, std::size_t e) {
      for (std::size_t i = s; i < e; ++i) {
        const std::uint32_t r = byKey[i].record;
        if (r >= s && r < e) own[r / 64].fetch_or(std::uint64_t{1} << (r % 64), std::memory_order_relaxed);
      }
    });
    if (team.Lead() && asked()) stopped = true;
    team.Sync();
    if (stopped) return;
    auto isOwn = [&own](std::size_t r) {
      return (own[r / 64].load(std::memory_order_relaxed) >> (r % 64)) & 1;
    };
    forEachRun([&](std::size_t s, std::size_t e) {
      // The run's records ascend from `front`: those below byKey[front] are
      // written, and of the others exactly those in [s, p) that stand
      // there, each taken by its own pass.
      std::size_t front = s;
      for (std::size_t p = s; p < e; ++p) {
        if (isOwn(p) && (front == e || p >= byKey[front].record)) {
          order[p] = static_cast<std::uint32_t>(p);
          continue;
        }
        while (byKey[front].record >= s && byKey[front].record < p) ++front;
        order[p] = byKey[front++].record;
      }
    });
  });
  if (freeing.joinable()) freeing.join();
  // The entries too go on a thread of their own, while the write begins:
  // it holds little besides the order.
  FreeInBackground(std::move(byKey));
  if (stopped) return {};
  return order;
}

}  // namespace sortorder

// `keyOf(i)` is the key of record i (from 0); the result lists record
// numbers from 0 in the order written. Up to kMostThreads (eight) threads,
// no more than the processors this process may run on (one for fewer than
// 65536 records, or when no more can be had), call `keyOf` at once.
template <typename KeyOf>
BigArray<std::uint32_t> SortOrderOf(std::uint32_t n, KeyOf keyOf, const std::function<bool()>& stop = {}) {
  unsigned threads = n >= (1u << 16) ? std::min(sortorder::kMostThreads, UsableProcessors()) : 1;
  return sortorder::OrderOf(n, keyOf, threads, std::max<std::size_t>(n / 16, 1u << 15), stop);
}

}  // namespace orbdex
