#pragma once
// The order in which the sort writes records, computed in O(N log N).
//
// The sort's passes: pass p takes record p if it is still unwritten, else
// the lowest-numbered unwritten one, unless some unwritten record has a
// strictly smaller key, in which case the lowest-numbered record with the
// smallest key is taken. Keys compare as unsigned byte strings.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace orbdex {

namespace sortorder {

// A record in the key order: its key's first eight bytes, big-endian and
// padded with zeros, decide most comparisons without touching the key.
struct Entry {
  std::uint64_t prefix;
  std::uint32_t record;
  std::uint32_t length;
};

inline std::uint64_t Prefix(std::string_view key) {
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < 8; ++i) p = p << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return p;
}

// Sorts in a few threads, each a slice, then merges the slices.
template <typename Less>
void ParallelSort(std::vector<Entry>& v, Less less) {
  std::size_t slices =
      v.size() >= (1u << 16) ? std::min(4u, std::max(1u, std::thread::hardware_concurrency())) : 1;
  std::size_t width = (v.size() + slices - 1) / std::max<std::size_t>(slices, 1);
  std::vector<std::thread> workers;
  try {
    for (std::size_t lo = 0; lo < v.size(); lo += width)
      workers.emplace_back([&v, lo, width, less] {
        std::sort(v.begin() + static_cast<std::ptrdiff_t>(lo),
                  v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), lo + width)), less);
      });
  } catch (const std::system_error&) {
    for (auto& w : workers) w.join();
    std::sort(v.begin(), v.end(), less);  // no threads to be had: one slice
    return;
  }
  for (auto& w : workers) w.join();
  for (; width < v.size(); width *= 2)
    for (std::size_t lo = 0; lo + width < v.size(); lo += 2 * width)
      std::inplace_merge(v.begin() + static_cast<std::ptrdiff_t>(lo),
                         v.begin() + static_cast<std::ptrdiff_t>(lo + width),
                         v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), lo + 2 * width)), less);
}

}  // namespace sortorder

// `keyOf(i)` is the key of record i (from 0); the result lists record
// numbers from 0 in the order written.
template <typename KeyOf>
std::vector<std::uint32_t> SortOrderOf(std::uint32_t n, KeyOf keyOf) {
  using sortorder::Entry;
  // All records by (key, number): the first unwritten entry is always the
  // lowest-numbered record with the smallest unwritten key.
  std::vector<Entry> byKey(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string_view k = keyOf(i);
    byKey[i] = {sortorder::Prefix(k), i, static_cast<std::uint32_t>(k.size())};
  }
  sortorder::ParallelSort(byKey, [&keyOf](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal prefixes: when one key has at most eight bytes, the rest of it is
    // padding, and the shorter key is the smaller.
    if (a.length > 8 && b.length > 8) {
      std::size_t common = std::min(a.length, b.length) - 8;
      if (int c = std::memcmp(keyOf(a.record).data() + 8, keyOf(b.record).data() + 8, common)) return c < 0;
    }
    if (a.length != b.length) return a.length < b.length;
    return a.record < b.record;
  });
  // Each record's key as a number: equal keys get equal numbers, and a
  // smaller key a smaller one.
  std::vector<std::uint32_t> sorted(n), rank(n);
  std::uint32_t r = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Entry& e = byKey[i];
    if (i > 0) {
      const Entry& prev = byKey[i - 1];
      if (e.prefix != prev.prefix || e.length != prev.length ||
          (e.length > 8 && keyOf(e.record) != keyOf(prev.record)))
        ++r;
    }
    sorted[i] = e.record;
    rank[e.record] = r;
  }
  byKey.clear();
  byKey.shrink_to_fit();
  std::vector<bool> written(n, false);
  std::vector<std::uint32_t> order;
  order.reserve(n);
  std::uint32_t front = 0;   // into sorted
  std::uint32_t lowest = 0;  // lowest unwritten record
  for (std::uint32_t p = 0; p < n; ++p) {
    while (written[sorted[front]]) ++front;
    while (written[lowest]) ++lowest;
    std::uint32_t candidate = written[p] ? lowest : p;
    std::uint32_t smallest = sorted[front];
    // An equal key never replaces the candidate.
    std::uint32_t best = rank[smallest] < rank[candidate] ? smallest : candidate;
    written[best] = true;
    order.push_back(best);
  }
  return order;
}

}  // namespace orbdex
