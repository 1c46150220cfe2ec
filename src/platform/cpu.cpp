#include "platform/cpu.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define ORBDEX_CPU_X86 1
#include <cpuid.h>
#endif

namespace orbdex {
namespace {

struct LevelEntry {
  ScanLevel level;
  const char* name;
};
// Narrowest first.
constexpr LevelEntry kLevels[kScanLevels] = {
    {ScanLevel::Bytewise, "portable"}, {ScanLevel::Sse2, "sse2"}, {ScanLevel::Avx2, "avx2"}};

// Whether this processor runs a level, widest asked first.
bool Runs(ScanLevel level) {
#if ORBDEX_CPU_X86
  __builtin_cpu_init();
  switch (level) {
    // The AVX2 ways use BMI1, BMI2, LZCNT and POPCNT besides, which every
    // processor with AVX2 has; asked all the same.
    case ScanLevel::Avx2: {
      unsigned a = 0, b = 0, c = 0, d = 0;
      const bool lzcnt = __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & (1u << 5)) != 0;
      return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }
    case ScanLevel::Sse2: return true;
    case ScanLevel::Bytewise: return true;
  }
  return false;
#else
  return level == ScanLevel::Bytewise;
#endif
}

ScanLevel Widest() {
  for (int i = kScanLevels - 1; i > 0; --i)
    if (Runs(kLevels[i].level)) return kLevels[i].level;
  return ScanLevel::Bytewise;
}

// The level in force: ORBDEX_CPU's, no wider than the processor's widest
// (a name no level has is the programs' to refuse; here it asks nothing).
std::atomic<ScanLevel>& Chosen() {
  static std::atomic<ScanLevel> chosen = [] {
    ScanLevel level = Widest();
    if (const char* name = std::getenv("ORBDEX_CPU"))
      if (std::optional<ScanLevel> asked = ScanLevelNamed(name); asked && *asked < level) level = *asked;
    return level;
  }();
  return chosen;
}

}  // namespace

ScanLevel WidestScanLevel() {
  static const ScanLevel widest = Widest();
  return widest;
}

ScanLevel BestScanLevel() {
  return Chosen().load(std::memory_order_relaxed);
}

std::optional<ScanLevel> ScanLevelNamed(std::string_view name) {
  for (const LevelEntry& e : kLevels)
    if (name == e.name) return e.level;
  return std::nullopt;
}

const char* ScanLevelName(ScanLevel level) {
  return kLevels[static_cast<int>(level)].name;
}

std::string CpuVariableError() {
  const char* name = std::getenv("ORBDEX_CPU");
  if (!name || !*name || ScanLevelNamed(name)) return {};
  std::string known;
  for (const LevelEntry& e : kLevels) known += std::string(known.empty() ? "" : ", ") + e.name;
  return "ORBDEX_CPU: unknown level '" + std::string(name) + "' (" + known + ")";
}

unsigned UsableProcessors() {
  // The mask may be larger than a cpu_set_t where the machine has more
  // than 1024 processors: asked again with room for twice as many.
  for (int room = CPU_SETSIZE; room <= (1 << 20); room *= 2) {
    cpu_set_t* set = CPU_ALLOC(room);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(room);
    CPU_ZERO_S(size, set);
    const int got = ::sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? static_cast<unsigned>(count) : 1;
    if (errno != EINVAL) break;
  }
  const unsigned cpus = std::thread::hardware_concurrency();
  return cpus > 0 ? cpus : 1;
}

ForcedScanLevel::ForcedScanLevel(ScanLevel level) : before_(BestScanLevel()) {
  Chosen().store(level < WidestScanLevel() ? level : WidestScanLevel(), std::memory_order_relaxed);
}

ForcedScanLevel::~ForcedScanLevel() {
  Chosen().store(before_, std::memory_order_relaxed);
}

}  // namespace orbdex
