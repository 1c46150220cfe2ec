/*
 * Parses an operation name and a path fragment from the environment into a hook that stops the
 * process once, at the first match.
 */
#include "platform/pause_point.h"

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace orbdex {

FaultHook PausePointFromEnvironment() {
  const char* wanted = std::getenv("ORBDEX_PAUSE_AT");
  if (!wanted) return {};
  std::string_view s(wanted);
  // Only the first colon splits, so the text after it may hold colons; an empty text matches
  // whatever path comes.
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return {};
  static constexpr struct {
    std::string_view name;
    FileOp op;
  } kOps[] = {{"open", FileOp::OpenRead}, {"create", FileOp::Create}, {"read", FileOp::Read},
              {"write", FileOp::Write},   {"sync", FileOp::Sync},     {"close", FileOp::Close},
              {"delete", FileOp::Delete}, {"rename", FileOp::Rename}, {"truncate", FileOp::Truncate},
              {"map", FileOp::Map}};
  std::string_view name = s.substr(0, colon);
  for (const auto& k : kOps) {
    if (k.name != name) continue;
    // Copies of a std::function copy its captures, so the flag is shared: all copies together stop
    // the process once.
    auto fired = std::make_shared<bool>(false);
    return [op = k.op, text = std::string(s.substr(colon + 1)), fired](FileOp o, const std::string& path) {
      if (!*fired && o == op && path.find(text) != std::string::npos) {
        *fired = true;
        ::raise(SIGSTOP);
      }
      return 0;
    };
  }
  return {};
}

}  // namespace orbdex
