// SortOrderOf alone, on keys laid out as the sort finds them: lines one
// after another in one buffer, each key found through its place.
//
//   g++ -std=c++20 -O2 -pthread -Isrc bench/sort_order_bench.cpp -o sort_order_bench
//   (or the CMake target sort_order_bench), then
//   sort_order_bench [records...]     (default: 1000000 10000000)
//
// For each kind of key, the median of five runs and the most memory the
// function held at once (the process's resident peak over what it held
// before), in bytes a record.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "util/sort_order.h"

namespace {

// The most memory the process held (VmHWM), in bytes, since the last
// Restart: the sort's large arrays are pages of their own, so the
// process's resident peak is what they cost.
void RestartPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
std::size_t PeakBytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  return 0;
}
std::size_t NowBytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  return 0;
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

struct Keys {
  std::string bytes;  // the "file": each line a few bytes of other fields, then its key
  struct Place {
    std::uint32_t at, length;
  };
  std::vector<Place> places;
};

const char* kLast[] = {"Johnson",    "Johnston",   "Johnstone",  "Jones",     "Jonsson",   "MacDonald",
                       "MacDougall", "MacKenzie",  "Mackintosh", "Anderson",  "Andersson", "Andrews",
                       "Williams",   "Williamson", "Wilson",     "Van Dijk",  "Van Dyke",  "Vanderbilt",
                       "Smith",      "Smithers",   "Schmidt",    "Robertson", "Robinson",  "Roberts",
                       "Martin",     "Martinez"};
const char* kFirst[] = {
    "Ann",   "Anna",      "Anne",      "Annette", "Christopher", "Christine", "Christina", "Chris", "Alex",
    "Alexa", "Alexander", "Alexandra", "Mary",    "Maria",       "Marie",     "Marianne",  "John",  "Johann",
    "Jon",   "Robert",    "Roberta",   "Peter",   "Petra",       "Elizabeth", "Eliza"};

std::string Name(std::mt19937& rng) {
  return std::string(kLast[rng() % 26]) + ", " + kFirst[rng() % 25];
}

// "few": about 650 names; "many": about 100,000 (a name and a number);
// "unique": "note" and the record's number, the records shuffled.
Keys Make(const std::string& kind, std::size_t n) {
  std::mt19937 rng(42);
  std::vector<std::uint32_t> ids(n);
  for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<std::uint32_t>(i);
  std::shuffle(ids.begin(), ids.end(), rng);
  Keys k;
  k.bytes.reserve(n * 40);
  k.places.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string key;
    if (kind == "few")
      key = Name(rng);
    else if (kind == "many")
      key = Name(rng) + " " + std::to_string(rng() % 154);
    else
      key = "note " + std::to_string(ids[i]);
    k.bytes += "12345\xFE+44 20 7946 0000\xFE";
    k.places.push_back({static_cast<std::uint32_t>(k.bytes.size()), static_cast<std::uint32_t>(key.size())});
    k.bytes += key;
    k.bytes +=
        "\xFE"
        "London\r\n";
  }
  return k;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000000, 10000000};
  std::printf("%-8s %10s %12s %14s\n", "keys", "records", "median ms", "peak B/record");
  for (std::size_t n : sizes) {
    for (const char* kind : {"few", "many", "unique"}) {
      Keys k = Make(kind, n);
      const char* base = k.bytes.data();
      const Keys::Place* places = k.places.data();
      auto keyOf = [base, places](std::uint32_t i) {
        return std::string_view(base + places[i].at, places[i].length);
      };
      std::vector<double> ms;
      std::size_t peak = 0;
      std::uint64_t check = 0;
      for (int run = 0; run < 5; ++run) {
        const std::size_t before = NowBytes();
        RestartPeak();
        auto t0 = Clock::now();
        orbdex::BigArray<std::uint32_t> order = orbdex::SortOrderOf(static_cast<std::uint32_t>(n), keyOf);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        peak = std::max(peak, PeakBytes() - before);
        for (std::size_t i = 0; i < order.size(); i += 997) check = check * 31 + order[i];
      }
      std::sort(ms.begin(), ms.end());
      std::printf("%-8s %10zu %12.1f %14.1f   (check %016llx)\n", kind, n, ms[2],
                  static_cast<double>(peak) / static_cast<double>(n), static_cast<unsigned long long>(check));
    }
  }
  return 0;
}
