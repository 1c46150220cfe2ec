#include "tools/export.h"

#include <unistd.h>

#include <fstream>
#include <set>

#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "state/app.h"
#include "store/datafile.h"

namespace orbdex {
namespace {

constexpr const char* kUsage =
    "Usage: orbdex-export [--format tsv|csv|json] [--encoding utf-8|cp437] [-o OUT] DATAFILE\n"
    "Writes the records of an Orbdex DataFile, read as Orbdex reads them (ten\n"
    "values of at most 40 characters), to standard output or OUT.\n"
    "  --format tsv   one record per line, values separated by TAB (default);\n"
    "                 Orbdex's tab import reads it back to the same records\n"
    "  --format csv   RFC 4180, with a header row of the field labels\n"
    "  --format json  an array of objects keyed by the field labels\n"
    "  --encoding     utf-8 (default): code page 437 characters as UTF-8;\n"
    "                 cp437: the bytes as they are (TSV and CSV only)\n"
    "In cp437 TSV a TAB or LF inside a value is written as a blank.\n";

void Utf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

class Writer {
 public:
  Writer(std::ostream& out, std::string format, bool utf8) : out_(out), format_(std::move(format)), utf8_(utf8) {}

  void Start(const Layout& layout) {
    for (int k = 1; k <= kFieldCount; ++k) {
      std::string label = layout[k].name.str();
      if (!label.empty() && label.back() == ':') label.pop_back();
      labels_[k] = label;
    }
    if (format_ == "csv") {
      std::string row;
      for (int k = 1; k <= kFieldCount; ++k) {
        if (k > 1) row += ',';
        row += Csv(labels_[k]);
      }
      out_ << row << "\r\n";
    } else if (format_ == "json") {
      // Keys: the labels, unless empty or already taken.
      std::set<std::string> taken;
      for (int k = 1; k <= kFieldCount; ++k) {
        std::string key = Text(labels_[k]);
        if (key.empty() || !taken.insert(key).second) key = "field" + std::to_string(k);
        keys_[k] = key;
      }
      out_ << "[";
    }
  }

  void Record(const FieldValues& f) {
    std::string row;
    if (format_ == "tsv") {
      for (int k = 1; k <= kFieldCount; ++k) {
        if (k > 1) row += '\t';
        std::string v = Text(f[k]);
        for (char& c : v)
          if (c == '\t' || c == '\n') c = ' ';
        row += v;
      }
      out_ << row << "\n";
    } else if (format_ == "csv") {
      for (int k = 1; k <= kFieldCount; ++k) {
        if (k > 1) row += ',';
        row += Csv(f[k]);
      }
      out_ << row << "\r\n";
    } else {
      row += first_ ? "\n  {" : ",\n  {";
      first_ = false;
      for (int k = 1; k <= kFieldCount; ++k) {
        if (k > 1) row += ", ";
        row += Json(keys_[k]) + ": " + Json(Text(f[k]));
      }
      out_ << row << "}";
    }
  }

  void Finish() {
    if (format_ == "json") out_ << (first_ ? "]\n" : "\n]\n");
  }

 private:
  std::string Text(std::string_view bytes) const {
    if (!utf8_) return std::string(bytes);
    std::string s;
    for (unsigned char b : bytes) Utf8(cp437::ToUnicode(b), &s);
    return s;
  }
  std::string Csv(std::string_view bytes) const {
    std::string v = Text(bytes);
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
  static std::string Json(const std::string& utf8) {
    std::string s = "\"";
    for (unsigned char c : utf8) {
      if (c == '"' || c == '\\') {
        s += '\\';
        s += static_cast<char>(c);
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        s += buf;
      } else {
        s += static_cast<char>(c);
      }
    }
    return s + "\"";
  }

  std::ostream& out_;
  std::string format_;
  bool utf8_;
  std::string labels_[kFieldCount + 1], keys_[kFieldCount + 1];
  bool first_ = true;
};

}  // namespace

int ExportMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string format = "tsv", encoding = "utf-8", output, input;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* to) {
      if (i + 1 >= args.size()) return false;
      *to = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    }
    if (a == "--version") {
      out << "orbdex-export (" << kProductTitle << ")\n";
      return 0;
    }
    bool ok = true;
    if (a == "--format")
      ok = value(&format);
    else if (a.rfind("--format=", 0) == 0)
      format = a.substr(9);
    else if (a == "--encoding")
      ok = value(&encoding);
    else if (a.rfind("--encoding=", 0) == 0)
      encoding = a.substr(11);
    else if (a == "-o")
      ok = value(&output);
    else if (!a.empty() && a[0] == '-' && a != "-")
      ok = false;
    else if (input.empty())
      input = a;
    else
      ok = false;
    if (!ok) {
      err << "orbdex-export: unexpected argument '" << a << "'\n" << kUsage;
      return 2;
    }
  }
  if (format != "tsv" && format != "csv" && format != "json") {
    err << "orbdex-export: unknown format '" << format << "' (tsv, csv or json)\n";
    return 2;
  }
  if (encoding != "utf-8" && encoding != "cp437") {
    err << "orbdex-export: unknown encoding '" << encoding << "' (utf-8 or cp437)\n";
    return 2;
  }
  if (format == "json" && encoding == "cp437") {
    err << "orbdex-export: JSON is written in UTF-8 only\n";
    return 2;
  }
  if (input.empty()) {
    err << "orbdex-export: which DataFile?\n" << kUsage;
    return 2;
  }
  char cwd[4096];
  FileSystem fs(DriveMap::FromEnvironment(), ::getcwd(cwd, sizeof cwd) ? cwd : ".");
  TextFile file(fs);
  if (!file.OpenRead(input)) {
    err << "orbdex-export: cannot read " << input << " (error " << fs.TakeResult() << ")\n";
    return 2;
  }
  std::ofstream toFile;
  if (!output.empty()) {
    toFile.open(output, std::ios::binary);
    if (!toFile) {
      err << "orbdex-export: cannot write " << output << "\n";
      return 2;
    }
  }
  std::ostream& sink = output.empty() ? out : toFile;
  try {
    RecordReader reader(file);
    Writer writer(sink, format, encoding == "utf-8");
    writer.Start(reader.layout());
    FieldValues record;
    while (reader.Next(&record)) writer.Record(record);
    writer.Finish();
  } catch (const ProgramExit& e) {
    err << "orbdex-export: reading " << input << " failed (error " << e.code << ")\n";
    return 2;
  }
  sink.flush();
  if (!sink) {
    err << "orbdex-export: writing failed\n";
    return 2;
  }
  return 0;
}

}  // namespace orbdex
