// Orbdex: a card-file database for the terminal.

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <exception>

#include "platform/terminal.h"
#include "shell/shell.h"

int main() {
  using namespace orbdex;
  std::string error;
  auto terminal = TerminalFrontEnd::Open(&error);
  if (!terminal) {
    std::fprintf(stderr, "orbdex: %s\n", error.c_str());
    return 1;
  }
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) {
    terminal->Close();
    std::perror("orbdex: current folder");
    return 1;
  }
  int code = 0;
  try {
    Console console(*terminal);
    FileSystem files(DriveMap::FromEnvironment(), cwd);
    App app(console, files);
    code = RunProgram(app);
  } catch (const std::exception& e) {
    terminal->Close();
    std::fprintf(stderr, "orbdex: internal fault: %s\n", e.what());
    return 200;
  }
  terminal->Close();
  std::printf("%s%s\n", kProductTitle, kMakersNotice);
  return code;
}
