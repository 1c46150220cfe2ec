// The TabFile: one record per line, values separated by TAB. Lines end with
// CR, CR LF or LF alone; a byte 26 ends the file.

#include <cstring>

#include "import/import.h"
#include "store/datafile.h"
#include "util/bytescan.h"

namespace orbdex {
namespace {

// The record line for one TabFile line: its values, split at TAB as
// ReadRecord splits a DataFile line, the first ten of at most 40 bytes each.
void AppendRecordOf(std::string_view line, std::string* out) {
  std::uint32_t tab[kFieldCount];
  std::size_t tabs = FindBytes(line.data(), line.data() + line.size(), '\t', tab, kFieldCount);
  bool plain = tabs < kFieldCount && !std::memchr(line.data(), kFieldSeparator, line.size());
  for (std::size_t i = 0, start = 0; plain && i <= tabs; ++i) {
    std::size_t end = i < tabs ? tab[i] : line.size();
    plain = end - start <= FieldText::kMax;
    start = end + 1;
  }
  if (plain) {  // the usual line: itself with TAB as the separator
    std::size_t at = out->size();
    out->append(line);
    for (std::size_t i = 0; i < tabs; ++i) (*out)[at + tab[i]] = static_cast<char>(kFieldSeparator);
    out->append(kFieldCount - 1 - tabs, static_cast<char>(kFieldSeparator));
    return;
  }
  FieldValues fields;
  FieldText piece;
  int n = 0;
  for (unsigned char b : line) {
    if (b == 9) {
      if (++n <= kFieldCount) fields[n] = piece;
      piece.clear();
    } else {
      piece.push_back(importing::SafeValueByte(b));
    }
  }
  if (!piece.empty() && ++n <= kFieldCount) fields[n] = piece;
  out->append(RecordLine(fields));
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
  LongText previous;
  if (!importing::OpenSourceAndNewFile(app, "Filename to Import Tab File:", &previous)) return;
  for (int k = 1; k <= kFieldCount; ++k) st.layout[k] = DefaultFieldLayout(k);
  importing::WriteLayoutHeader(app);
  // Read once, front to back; each record is written as soon as it is made.
  TextFile& in = app.auxText;
  std::string out, spill;
  while (!in.Eof()) {
    std::string_view v = in.Buffered();
    const char* b = v.data();
    const char* e = b + v.size();
    const char* lf = static_cast<const char*>(std::memchr(b, '\n', v.size()));
    const char* cr =
        static_cast<const char*>(std::memchr(b, '\r', static_cast<std::size_t>((lf ? lf : e) - b)));
    const char* end = cr ? cr : lf;
    std::string_view line;
    if (end) {
      line = std::string_view(b, static_cast<std::size_t>(end - b));
      in.Skip(line.size());
    } else {  // the line goes on in the next buffer, or ends the file
      spill.clear();
      while (!in.Eof()) {
        std::string_view more = in.Buffered();
        std::size_t stop = 0;
        while (stop < more.size() && more[stop] != '\r' && more[stop] != '\n') ++stop;
        spill.append(more.substr(0, stop));
        in.Skip(stop);
        if (stop < more.size()) break;
      }
      line = spill;
    }
    out.clear();
    AppendRecordOf(line, &out);
    app.dataText.WriteLn(out);
    PassTabLineEnd(in);
  }
  importing::FinishImport(app, previous);
}

}  // namespace orbdex
