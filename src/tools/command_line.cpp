#include "tools/command_line.h"

#include <getopt.h>

#include <iostream>

#include "platform/cpu.h"
#include "state/product.h"
#include "tools/common.h"
#include "tools/output.h"
#include "tools/signals.h"

namespace orbdex::tools {
namespace {

// getopt_long's values for the rows (kRowBase + row) and the two options
// every tool has.
constexpr int kRowBase = 1000;
constexpr int kHelp = 'h';
// Above every character value and below kRowBase, so neither a letter nor a row can be mistaken
// for it.
constexpr int kVersion = 999;

const OptionSpec kHelpSpec = {"help", 'h', nullptr, "show this help and exit"};
const OptionSpec kVersionSpec = {"version", 0, nullptr, "show the version and exit"};

// The long option an argument names: "--form=x" gives "form".
std::string LongNameIn(const std::string& arg) {
  // Needs an argument that starts with "--". Without a '=', find gives npos and the whole name is
  // kept.
  std::string name = arg.substr(2);
  return name.substr(0, name.find('='));
}

}  // namespace

namespace {

// getopt_long's tables for `specs`: the long options, ending in a null
// row, and the short ones.
struct GetoptTables {
  std::vector<option> longs;
  std::string shorts;
};

GetoptTables TablesOf(const std::vector<OptionSpec>& specs) {
  GetoptTables t;
  // A leading ':' makes a missing argument ':' rather than '?'.
  t.shorts = ":h";
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const OptionSpec& s = specs[i];
    t.longs.push_back(
        {s.name, s.argument ? required_argument : no_argument, nullptr, kRowBase + static_cast<int>(i)});
    if (s.letter) {
      t.shorts += s.letter;
      if (s.argument) t.shorts += ':';
    }
  }
  t.longs.push_back({kHelpSpec.name, no_argument, nullptr, kHelp});
  t.longs.push_back({kVersionSpec.name, no_argument, nullptr, kVersion});
  t.longs.push_back({nullptr, 0, nullptr, 0});
  return t;
}

// The arguments as getopt_long takes them, a program name first; it may
// reorder the pointers, never the strings.
class Argv {
 public:
  explicit Argv(const std::vector<std::string>& args) {
    storage_.reserve(args.size() + 1);
    storage_.push_back("orbdex-tool");
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string& s : storage_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return argv_.data(); }
  // The element getopt_long just looked at, for the messages about long
  // options.
  std::string Current() const {
    return optind >= 1 && optind <= argc() ? argv_[static_cast<std::size_t>(optind - 1)] : "";
  }
  std::vector<std::string> From(int first) const {
    std::vector<std::string> rest;
    for (int i = first; i < argc(); ++i) rest.push_back(argv_[static_cast<std::size_t>(i)]);
    return rest;
  }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

// The name an option's value stands for, as the user may have written it.
std::string NameOf(const std::vector<OptionSpec>& specs, int value) {
  if (value >= kRowBase) return std::string("--") + specs[static_cast<std::size_t>(value - kRowBase)].name;
  if (value == kVersion) return "--version";
  if (value == kHelp) return "--help";
  return std::string("-") + static_cast<char>(value);
}

// What getopt_long's ':' means: the option `optopt` lacks its argument.
std::string MissingArgument(const std::vector<OptionSpec>& specs, const std::string& arg) {
  const bool isLong = arg.rfind("--", 0) == 0;
  return "option '" + (isLong ? NameOf(specs, optopt) : std::string("-") + static_cast<char>(optopt)) +
         "' requires an argument";
}

// What getopt_long's '?' means for `arg`, the element it stopped at.
std::string BadOption(const std::vector<OptionSpec>& specs, const GetoptTables& tables,
                      const std::string& arg) {
  if (optopt != 0 && arg.rfind("--", 0) == 0)
    return "option '" + NameOf(specs, optopt) + "' doesn't allow an argument";
  if (optopt != 0) return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
  const std::string name = LongNameIn(arg);
  std::string all;
  int matches = 0;
  for (const option* o = tables.longs.data(); o->name; ++o)
    if (std::string(o->name).rfind(name, 0) == 0) {
      ++matches;
      all += std::string(" '--") + o->name + "'";
    }
  return matches > 1 ? "option '--" + name + "' is ambiguous; possibilities:" + all
                     : "unknown option '--" + name + "'";
}

// The row of the table an option's value names; specs.size() when none.
std::size_t RowOf(const std::vector<OptionSpec>& specs, int value) {
  if (value >= kRowBase) return static_cast<std::size_t>(value - kRowBase);
  std::size_t row = 0;
  while (row < specs.size() && specs[row].letter != value) ++row;
  return row;
}

}  // namespace

ParsedOptions ParseOptionsOf(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args,
                             const std::function<std::string(std::size_t, const std::string&)>& take) {
  ParsedOptions parsed;
  const GetoptTables tables = TablesOf(specs);
  Argv argv(args);
  opterr = 0;  // the messages are ours
  optind = 0;  // and the parse starts afresh (glibc)
  for (;;) {
    const int c =
        ::getopt_long(argv.argc(), argv.argv(), tables.shorts.c_str(), tables.longs.data(), nullptr);
    if (c == -1) break;
    if (c == kHelp) {
      parsed.help = true;
    } else if (c == kVersion) {
      parsed.version = true;
    } else if (c == ':') {
      parsed.error = MissingArgument(specs, argv.Current());
    } else if (c == '?') {
      parsed.error = BadOption(specs, tables, argv.Current());
    } else if (const std::size_t row = RowOf(specs, c); row < specs.size()) {  // every letter has its row
      parsed.error = take(row, optarg ? optarg : "");
    }
    if (!parsed.error.empty()) return parsed;
  }
  parsed.operands = argv.From(optind);
  return parsed;
}

std::string UsageText(const Grammar& grammar, const std::vector<OptionSpec>& specs) {
  std::string text = std::string("Usage: ") + grammar.tool + " [OPTION]... " + grammar.operands + "\n" +
                     grammar.description + "\n";
  std::vector<OptionSpec> all = specs;
  all.push_back(kHelpSpec);
  all.push_back(kVersionSpec);
  constexpr std::size_t kColumn = 24;
  for (const OptionSpec& s : all) {
    std::string left = s.letter ? std::string("  -") + s.letter + ", " : std::string("      ");
    left += std::string("--") + s.name;
    if (s.argument) left += std::string(" ") + s.argument;
    text += left;
    // At least two blanks must part the option from its help. "  -o, --output OUT" has 18
    // characters and gets 6 blanks; from 23 on the help starts on the next line.
    if (left.size() + 2 > kColumn) {
      text += "\n" + std::string(kColumn, ' ');
    } else {
      text += std::string(kColumn - left.size(), ' ');
    }
    for (const char* p = s.help; *p; ++p) {
      text += *p;
      if (*p == '\n') text += std::string(kColumn, ' ');
    }
    text += "\n";
  }
  return text + "\n" + grammar.epilogue;
}

std::string OneOperandError(const std::vector<std::string>& operands, const char* none, const char* more) {
  if (operands.empty()) return none;
  if (operands.size() > 1) return std::string(more) + " ('" + operands[1] + "' is one too many)";
  return {};
}

std::string UsageError(const char* tool, const std::string& message) {
  // The message quotes the command line's own bytes: shown escaped.
  return std::string(tool) + ": " + Shown(message) + "\nTry '" + tool + " --help' for more information.\n";
}

int AnswerParse(const Grammar& grammar, const std::vector<OptionSpec>& specs, const ParsedOptions& parsed,
                std::ostream& out, std::ostream& err) {
  const std::string error = parsed.error.empty() ? CpuVariableError() : parsed.error;
  if (!error.empty()) {
    err << UsageError(grammar.tool, error);
    return 2;
  }
  if (parsed.help)
    out << UsageText(grammar, specs);
  else if (parsed.version)
    out << VersionText(grammar.tool);
  else
    return -1;
  return OutputWritten(grammar.tool, out, err) ? 0 : 2;
}

int ToolMain(int argc, char** argv, const ToolRun& run) {
  InstallSignalHandlers();
  StandardOutput out;
  return run(std::vector<std::string>(argv + 1, argv + argc), out, std::cerr);
}

}  // namespace orbdex::tools
