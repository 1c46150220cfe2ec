#pragma once
// Runs a companion tool in this process as its main would: by name, with
// standard input (a pipe, for "-") and its streams handed in, and the
// tests' fault hook on its file system.

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/check.h"
#include "tools/export.h"
#include "tools/import.h"

namespace orbdex::test {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

// `input`: what standard input (descriptor 0, a pipe) holds for the run.
inline ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args,
                       const std::string& input = "", const tools::ToolHooks& hooks = {}) {
  std::ostringstream out, err;
  std::istringstream in(input);
  int p[2];
  ::signal(SIGPIPE, SIG_IGN);  // input a tool leaves unread
  if (::pipe(p) != 0) return {};
  std::thread feed([&] {
    for (std::size_t done = 0; done < input.size();) {
      ssize_t n = ::write(p[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(p[1]);
  });
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(p[0], STDIN_FILENO);
  ::close(p[0]);
  ToolRun r;
  if (tool == "orbdex-export")
    r.code = ExportMainWith(args, out, err, hooks);
  else if (tool == "orbdex-check")
    r.code = CheckMainWith(args, out, err, hooks);
  else
    r.code = ImportMainWith(args, in, out, err, hooks);
  ::dup2(saved, STDIN_FILENO);  // the pipe's last reader gone: the feed ends
  ::close(saved);
  feed.join();
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace orbdex::test
