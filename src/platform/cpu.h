#pragma once
// What this processor runs of the instruction sets the fast scans are built
// for, decided once for the whole program: the widest level it has, or the
// one ORBDEX_CPU names (portable, sse2 or avx2) when it has that one. Each
// scan keeps a table of its ways indexed by level and takes the entry of
// the level this module gives. The package is built for any x86-64, so
// nothing newer than SSE2 is assumed at build time; elsewhere every scan
// goes byte by byte.

#include <optional>
#include <string>
#include <string_view>

namespace orbdex {

// In order: each level runs everything of the ones below it.
enum class ScanLevel { Bytewise, Sse2, Avx2 };
inline constexpr int kScanLevels = 3;

// The level every scan runs at.
ScanLevel BestScanLevel();

// The widest level this processor has, whatever ORBDEX_CPU says.
ScanLevel WidestScanLevel();

// The level a name of ORBDEX_CPU stands for, or nothing for an unknown name.
std::optional<ScanLevel> ScanLevelNamed(std::string_view name);
const char* ScanLevelName(ScanLevel level);

// The one line a program says of an ORBDEX_CPU it does not know (without
// the program's name), or empty where it is unset or a known level.
std::string CpuVariableError();

// How many processors this process may run on (its affinity mask), at
// least 1: the most threads that help it.
unsigned UsableProcessors();

// For the tests: every scan runs at `level` (no wider than
// WidestScanLevel()) while this lives.
class ForcedScanLevel {
 public:
  explicit ForcedScanLevel(ScanLevel level);
  ~ForcedScanLevel();
  ForcedScanLevel(const ForcedScanLevel&) = delete;
  ForcedScanLevel& operator=(const ForcedScanLevel&) = delete;

 private:
  ScanLevel before_;
};

}  // namespace orbdex
