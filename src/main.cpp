// Orbdex: a card-file database for the terminal.

#include <langinfo.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/exit.h"
#include "platform/pause_point.h"
#include "platform/result_codes.h"
#include "shell/command_line.h"
#include "shell/shell.h"
#include "state/product.h"
#include "terminal/terminal.h"

namespace {

using namespace orbdex;

// Everything before the screen starts. The command line first, then the
// terminal, then drive C, then FILE, so that every refusal is a line on
// standard error. Nothing to go on to the screen, else the exit status.
std::optional<int> BeforeScreen(int argc, char** argv, CommandLine& cl, std::unique_ptr<FileSystem>& files) {
  // A file-size limit is a full disk from the first write on (FILE may be
  // made before the terminal's handlers are there): the write fails, and
  // its temporary file goes as the failure unwinds.
  ::signal(SIGXFSZ, SIG_IGN);
  cl = ReadCommandLine(argc, argv, std::cout, std::cerr);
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
  // Drive C's default place and its _DAT folder before anything else is
  // looked at, FILE included: `orbdex C:cards.dat` on a fresh home makes
  // drive C and then cards.dat on it. The drives are read once, so that
  // the place made is the place used.
  DriveMap drives = DriveMap::FromEnvironment();
  MakeDefaultDriveC(drives);
  files = std::make_unique<FileSystem>(std::move(drives), cwd);
  files->faultHook = PausePointFromEnvironment();
  // Under a UTF-8 locale (set by Usable) typed names are UTF-8 on the host.
  files->SetUtf8Names(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
  if (!cl.file.empty())
    if (int status = PrepareDataFile(*files, cl.file, std::cerr)) return status;
  // The installed help file: beside the program's own share folder first,
  // so that a moved installation still finds its own.
  char self[PATH_MAX];
  if (ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1); n > 0) {
    std::string exe(self, static_cast<std::size_t>(n));
    files->helpFallbacks.push_back(exe.substr(0, exe.find_last_of('/')) + "/../share/orbdex/orbdex.hlp");
  }
#ifdef ORBDEX_DATADIR
  files->helpFallbacks.push_back(ORBDEX_DATADIR "/orbdex.hlp");
#endif
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl;
  std::unique_ptr<FileSystem> owned;
  // A file operation that fails before the screen starts (FILE whose read
  // fails, a full disk while making it) ends as the refusals of FILE do: a
  // line with its result code and text, exit status 2, nothing on screen.
  try {
    if (std::optional<int> status = BeforeScreen(argc, argv, cl, owned)) return *status;
  } catch (const ProgramExit& e) {
    const std::string who = cl.file.empty() ? std::string() : cl.file + ": ";
    std::fprintf(stderr, "orbdex: %sError %d:%s%s%s\n", who.c_str(), e.code, ResultCodeText(e.code),
                 e.note ? " " : "", e.note ? e.note : "");
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "orbdex: out of memory\n");
    return 203;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orbdex: internal fault: %s\n", e.what());
    return 200;
  }
  FileSystem& files = *owned;
  std::string error;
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
