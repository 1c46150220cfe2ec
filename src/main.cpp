// Orbdex: a card-file database for the terminal.

#include <langinfo.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/pause_point.h"
#include "shell/command_line.h"
#include "shell/shell.h"
#include "state/product.h"
#include "terminal/terminal.h"

int main(int argc, char** argv) {
  using namespace orbdex;
  // The command line first, then the terminal, then FILE: all before the
  // screen starts, so that every refusal is a line on standard error.
  CommandLine cl = ReadCommandLine(argc, argv, std::cout, std::cerr);
  if (cl.done) return cl.status;
  std::string error;
  if (!TerminalFrontEnd::Usable(&error)) {
    std::fprintf(stderr, "orbdex: %s\n", error.c_str());
    return 1;
  }
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) {
    std::perror("orbdex: current folder");
    return 1;
  }
  FileSystem files(DriveMap::FromEnvironment(), cwd);
  files.faultHook = PausePointFromEnvironment();
  // Under a UTF-8 locale (set by Usable) typed names are UTF-8 on the host.
  files.SetUtf8Names(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
  if (!cl.file.empty())
    if (int status = PrepareDataFile(files, cl.file, std::cerr)) return status;
  MakeDefaultDriveC(DriveMap::FromEnvironment());
  // The installed help file: beside the program's own share folder first,
  // so that a moved installation still finds its own.
  char self[PATH_MAX];
  if (ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1); n > 0) {
    std::string exe(self, static_cast<std::size_t>(n));
    files.helpFallbacks.push_back(exe.substr(0, exe.find_last_of('/')) + "/../share/orbdex/orbdex.hlp");
  }
#ifdef ORBDEX_DATADIR
  files.helpFallbacks.push_back(ORBDEX_DATADIR "/orbdex.hlp");
#endif

  auto terminal = TerminalFrontEnd::Open(&error);
  if (!terminal) {
    std::fprintf(stderr, "orbdex: %s\n", error.c_str());
    return 1;
  }
  int code = 0;
  try {
    Console console(*terminal);
    code = RunProgram(console, files, cl.file);
  } catch (const std::bad_alloc&) {
    // Out of memory: every save writes beside the DataFile and its
    // temporary file went as the program unwound, so the DataFile is whole.
    terminal->Close();
    std::fprintf(stderr, "orbdex: out of memory; the DataFile is as it was\n");
    return 203;
  } catch (const std::exception& e) {
    terminal->Close();
    std::fprintf(stderr, "orbdex: internal fault: %s\n", e.what());
    return 200;
  }
  terminal->Close();
  std::printf("%s%s\n", kProductTitle, kMakersNotice);
  return code;
}
