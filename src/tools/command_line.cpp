#include "tools/command_line.h"

#include <getopt.h>

#include "platform/cpu.h"
#include "state/product.h"
#include "tools/common.h"

namespace orbdex::tools {
namespace {

// getopt_long's values for the rows (kRowBase + row) and the two options
// every tool has.
constexpr int kRowBase = 1000;
constexpr int kHelp = 'h';
constexpr int kVersion = 999;

const OptionSpec kHelpSpec = {"help", 'h', nullptr, "show this help and exit"};
const OptionSpec kVersionSpec = {"version", 0, nullptr, "show the version and exit"};

// The long option an argument names: "--form=x" gives "form".
std::string LongNameIn(const std::string& arg) {
  std::string name = arg.substr(2);
  return name.substr(0, name.find('='));
}

}  // namespace

ParsedOptions ParseOptionsOf(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args,
                             const std::function<std::string(std::size_t, const std::string&)>& take) {
  ParsedOptions parsed;
  std::vector<option> longs;
  // A leading ':' makes a missing argument ':' rather than '?'.
  std::string shorts = ":h";
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const OptionSpec& s = specs[i];
    longs.push_back(
        {s.name, s.argument ? required_argument : no_argument, nullptr, kRowBase + static_cast<int>(i)});
    if (s.letter) {
      shorts += s.letter;
      if (s.argument) shorts += ':';
    }
  }
  longs.push_back({kHelpSpec.name, no_argument, nullptr, kHelp});
  longs.push_back({kVersionSpec.name, no_argument, nullptr, kVersion});
  longs.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("orbdex-tool");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // The name an option value stands for, as the user may have written it.
  auto nameOf = [&](int value) -> std::string {
    if (value >= kRowBase) {
      const OptionSpec& s = specs[static_cast<std::size_t>(value - kRowBase)];
      return std::string("--") + s.name;
    }
    if (value == kVersion) return "--version";
    if (value == kHelp) return "--help";
    return std::string("-") + static_cast<char>(value);
  };
  // The element just looked at, for the messages about long options.
  auto current = [&]() -> std::string { return optind >= 1 && optind <= argc ? argv[optind - 1] : ""; };

  opterr = 0;  // the messages are ours
  optind = 0;  // and the parse starts afresh (glibc)
  for (;;) {
    int c = ::getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    if (c == kHelp) {
      parsed.help = true;
      continue;
    }
    if (c == kVersion) {
      parsed.version = true;
      continue;
    }
    if (c == ':') {
      const bool isLong = current().rfind("--", 0) == 0;
      parsed.error = "option '" + (isLong ? nameOf(optopt) : std::string("-") + static_cast<char>(optopt)) +
                     "' requires an argument";
      break;
    }
    if (c == '?') {
      const std::string arg = current();
      if (optopt != 0 && arg.rfind("--", 0) == 0) {
        parsed.error = "option '" + nameOf(optopt) + "' doesn't allow an argument";
      } else if (optopt != 0) {
        parsed.error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
      } else {
        const std::string name = LongNameIn(arg);
        std::string all;
        int matches = 0;
        for (const option* o = longs.data(); o->name; ++o)
          if (std::string(o->name).rfind(name, 0) == 0) {
            ++matches;
            all += std::string(" '--") + o->name + "'";
          }
        parsed.error = matches > 1 ? "option '--" + name + "' is ambiguous; possibilities:" + all
                                   : "unknown option '--" + name + "'";
      }
      break;
    }
    std::size_t row = 0;
    if (c >= kRowBase) {
      row = static_cast<std::size_t>(c - kRowBase);
    } else {
      while (row < specs.size() && specs[row].letter != c) ++row;
      if (row == specs.size()) continue;  // cannot happen: every letter has its row
    }
    parsed.error = take(row, optarg ? optarg : "");
    if (!parsed.error.empty()) break;
  }
  if (!parsed.error.empty()) return parsed;
  for (int i = optind; i < argc; ++i) parsed.operands.push_back(argv[static_cast<std::size_t>(i)]);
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

}  // namespace orbdex::tools
