#pragma once
// The sort's passes done literally, slowly, for comparison: pass p takes its
// candidate (record p, or the lowest unwritten) and replaces it only by a
// strictly smaller key, scanning every unwritten record in order.

#include <cstring>
#include <string>
#include <vector>

namespace orbdex::test {

inline bool OracleLess(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return a.size() < b.size();
}

// Record numbers (from 0) in the order the passes write them.
inline std::vector<std::size_t> OracleOrder(const std::vector<std::string>& keys) {
  std::size_t n = keys.size();
  std::vector<bool> written(n, false);
  std::vector<std::size_t> order;
  for (std::size_t p = 0; p < n; ++p) {
    std::size_t best = p;
    if (written[p]) {
      best = 0;
      while (written[best]) ++best;
    }
    std::string bestKey = keys[best];
    for (std::size_t j = 0; j < n; ++j)
      if (!written[j] && OracleLess(keys[j], bestKey)) {
        bestKey = keys[j];
        best = j;
      }
    written[best] = true;
    order.push_back(best);
  }
  return order;
}

// The ten fields of at most 40 bytes that a DataFile line holds.
inline std::vector<std::string> OracleFields(const std::string& line) {
  std::vector<std::string> f(10);
  std::size_t start = 0;
  int n = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    bool end = i == line.size();
    if (!end && line[i] != '\xFE') continue;
    std::string piece = line.substr(start, i - start);
    if (!end || !piece.empty()) {
      if (n < 10) f[static_cast<std::size_t>(n)] = piece.substr(0, 40);
      ++n;
    }
    start = i + 1;
  }
  return f;
}

}  // namespace orbdex::test
