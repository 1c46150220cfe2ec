#include "shell/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "platform/exit.h"
#include "platform/paths.h"
#include "platform/result_codes.h"
#include "platform/shown.h"
#include "platform/text_file.h"
#include "state/product.h"
#include "store/datafile.h"
#include "store/lock.h"
#include "store/record_format.h"

namespace orbdex {
namespace {

constexpr const char* kUsage =
    "Usage: orbdex [--] [FILE]\n"
    "A keyboard-driven card-file database for the terminal.\n"
    "\n"
    "With FILE, opens that DataFile instead of the one remembered from the last\n"
    "run, and makes it a new DataFile when it does not exist. Without it, opens\n"
    "the DataFile of the last run (or asks for one).\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         end the options: FILE may begin with \"-\"\n"
    "\n"
    "Alt+1 ... Alt+9 and Alt+0 act as F1 ... F10.\n"
    "\n"
    "The DataFile and help file of the last run are remembered in\n"
    "C:\\_DAT\\ORBDEX.ENV. Drive C is the folder ORBDEX_DRIVE_C names, else\n"
    "$XDG_DATA_HOME/orbdex/C (when XDG_DATA_HOME is an absolute path, unless\n"
    "only the older ~/.local/share/orbdex/C exists), else\n"
    "~/.local/share/orbdex/C; ORBDEX_DRIVE_A to ORBDEX_DRIVE_Z name the other\n"
    "drives. NO_COLOR, set and not empty, turns colours off. ORBDEX_CPU\n"
    "(portable, sse2 or avx2) narrows the processor's fast ways.\n"
    "Exit status: 0 after Quit, 1 a terminal that cannot be used, 2 a bad\n"
    "command line or a FILE that cannot be opened or made, else the code that\n"
    "ended the program (101 a full disk, 129 a hang-up, 143 SIGTERM, 255 Ctrl-C).\n"
    "See orbdex(1).\n";

// A bad command line as the companion tools say it too: one line naming
// it, then where the usage is. What it quotes of the command line is
// escaped as the tools escape it, so that no control byte reaches the
// terminal.
void SayUsageError(std::ostream& err, const std::string& message) {
  const std::string shown = Shown(message);
  err << "orbdex: " << shown << "\nTry 'orbdex --help' for more information.\n";
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CommandLine cl;
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  auto bad = [&](const std::string& message) {
    SayUsageError(err, message);
    cl.done = true;
    cl.status = 2;
    return cl;
  };
  // Every option is read before any is answered, as the tools read theirs:
  // a bad one anywhere wins over --help, and --help over --version.
  bool help = false, version = false;
  opterr = 0;  // the messages are ours
  optind = 0;  // and the parse starts afresh (glibc)
  for (;;) {
    int c = ::getopt_long(argc, argv, "h", kOptions, nullptr);
    if (c == -1) break;
    if (c == 'h') {
      help = true;
    } else if (c == 'V') {
      version = true;
    } else {
      const std::string arg = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
      if (arg.rfind("--", 0) == 0 && optopt != 0)
        return bad(std::string("option '--") + (optopt == 'h' ? "help" : "version") +
                   "' doesn't allow an argument");
      if (optopt != 0) return bad(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
      return bad("unknown option '" + arg.substr(0, arg.find('=')) + "'");
    }
  }
  if (std::string cpu = CpuVariableError(); !cpu.empty()) return bad(cpu);
  if (help || version) {
    // What cannot be written is a failure, said with the system's reason.
    errno = 0;
    out << (help ? std::string(kUsage) : VersionText("orbdex"));
    out.flush();
    cl.done = true;
    if (!out) {
      err << "orbdex: standard output: " << (errno ? std::strerror(errno) : "the write failed") << "\n";
      cl.status = 2;
    }
    return cl;
  }
  std::vector<std::string> names(argv + optind, argv + argc);
  if (names.size() > 1) return bad("one FILE at a time ('" + names[1] + "' is one too many)");
  if (!names.empty()) cl.file = names[0];
  if (!names.empty() && cl.file.empty()) return bad("FILE is empty");
  return cl;
}

int PrepareDataFile(FileSystem& fs, const std::string& file, std::ostream& err) {
  // The name goes into the EnvironmentFile as one line and has to fit the
  // program's DataFileName: a line end in it would split that line.
  for (char c : file) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      err << "orbdex: the FILE name holds a control byte (such as a line end); no such name is kept\n";
      return 2;
    }
  }
  if (file.size() > kLongestName) {
    err << "orbdex: " << file << ": the name is longer than " << kLongestName << " bytes, the longest kept\n";
    return 2;
  }
  // FILE is the host's own name: it is made under the very bytes given,
  // never read as code page 437 letters.
  struct HostNames {
    FileSystem& fs;
    bool was = fs.Utf8Names();
    HostNames(FileSystem& f) : fs(f) { fs.SetUtf8Names(false); }
    ~HostNames() { fs.SetUtf8Names(was); }
  } hostNames(fs);
  std::string path;
  int code = fs.Resolve(file, &path);
  if (!code) {
    const NameSeen seen = LookAtName(path);
    if (seen.exists) {
      // Tried as the program will open it: another program's, not a file,
      // unreadable, or no DataFile at all. Ten lines tell the last; the
      // program counts the rest when it opens the file. A link that
      // reaches nothing is no place to make a file through, and another
      // user's link in a shared sticky folder is not followed.
      TextFile probe(fs);
      if (!seen.reaches)
        code = seen.statErr == ELOOP ? exitcode::kSymlinkLoop : exitcode::kAccessDenied;
      else if (!MayFollowLink(seen))
        code = exitcode::kAccessDenied;
      else if (DataFileLock(fs).HeldElsewhere(file))
        code = exitcode::kAccessDenied;
      else if (!probe.OpenRead(file))
        code = fs.TakeResult();
      else if (!HasLayoutHeader(probe))
        code = kNotADataFile;
    } else {
      // Made where nothing stands, written whole first: a name another
      // program took meanwhile is left as it is (nobody can be asked here).
      // A full disk, or a file-size limit (its signal ignored from the
      // start), leaves no file and unwinds to the start-up's handler: a
      // line with its code, exit status 2.
      UniqueFd lock;
      code = CreateNewDataFile(fs, file, seen, &lock);
      if (code == kNameNotAsSeen) code = exitcode::kAccessDenied;
    }
  }
  if (code == 0) return 0;
  err << "orbdex: " << file << ": ";
  if (code == kNotADataFile)
    err << kNotADataFileText << "\n";
  else
    err << "Error " << code << ":" << ResultCodeText(code) << "\n";
  return 2;
}

}  // namespace orbdex
