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
  in.SetLineEnd(LineEnd::Any);
  std::string out, scratch;
  FieldValues fields;
  while (LineFollows(in)) {
    out.clear();
    std::string_view line;
    if (TakeBufferedLine(in, &line)) {
      AppendRecordOf(line, &out, &scratch);
    } else {
      for (auto& f : fields) f.clear();
      ScanLinePieces(in, '\t', [&fields](std::size_t piece, std::string_view bytes) {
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
