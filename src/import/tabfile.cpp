// The TabFile: one record per line, values separated by TAB. Lines end with
// CR, CR LF or LF alone; a byte 26 ends the file.

#include <cstring>

#include "import/import.h"
#include "store/record_format.h"

namespace orbdex {
namespace {

// The record line of one TabFile line lying whole in memory: its values,
// split at TAB as a DataFile line is split at the separator.
void AppendRecordOf(std::string_view line, std::string* out, std::string* scratch) {
  if (std::memchr(line.data(), kFieldSeparator, line.size())) {
    scratch->assign(line);
    for (char& c : *scratch) c = importing::SafeValueByte(static_cast<unsigned char>(c));
    line = *scratch;
  }
  AppendRecordLineOf(line, out, '\t');
}

// The line at the read position when it lies whole in the read buffer with
// the byte that ends it; nothing is passed.
bool BufferedTabLine(TextFile& in, std::string_view* line) {
  std::string_view v = in.Buffered();
  const char* b = v.data();
  const void* lf = std::memchr(b, '\n', v.size());
  std::size_t limit = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - b) : v.size();
  const void* cr = std::memchr(b, '\r', limit);
  const char* end = cr ? static_cast<const char*>(cr) : static_cast<const char*>(lf);
  if (!end) return false;
  *line = std::string_view(b, static_cast<std::size_t>(end - b));
  return true;
}

// Passes the line end: CR, CR LF or LF.
void PassTabLineEnd(TextFile& file) {
  if (file.Peek() == 13)
    file.PassLineEnd();
  else if (file.Peek() == 10)
    file.ReadByte();
}

}  // namespace

void ImportTabFile(App& app) {
  AppState& st = app.state;
  importing::Session s(app.files);
  if (!importing::OpenSourceAndNewFile(app, "Filename to Import Tab File:", &s)) return;
  st.layout = DefaultLayout();
  s.out.WriteLayout(st.layout);
  // Read once, front to back; each record is written as soon as it is made,
  // and no line is ever held whole.
  TextFile& in = s.source;
  std::string out, scratch;
  FieldValues fields;
  while (LineFollows(in)) {
    out.clear();
    std::string_view line;
    if (BufferedTabLine(in, &line)) {
      AppendRecordOf(line, &out, &scratch);
      in.Skip(line.size());
      PassTabLineEnd(in);
    } else {
      for (auto& f : fields) f.clear();
      ScanLinePieces(in, '\t', true, [&fields](std::size_t piece, std::string_view bytes) {
        if (piece >= kFieldCount) return;
        FieldText& f = fields[piece + 1];
        for (std::size_t i = 0; i < bytes.size() && f.size() < FieldText::kMax; ++i)
          f.push_back(importing::SafeValueByte(static_cast<unsigned char>(bytes[i])));
      });
      out = RecordLine(fields);
    }
    s.out.WriteLine(out);
  }
  importing::FinishImport(app, &s);
}

}  // namespace orbdex
