#include "store/datafile.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/exit.h"
#include "screen/screen.h"

namespace orbdex {

void StoreField(App& app, int n, std::string_view text) {
  if (n >= 1 && n <= kFieldCount) app.state.fields[n] = text;
}

void SkipLine(TextFile& file) {
  if (file.AtPhysicalEnd()) return;
  file.ReadByte();  // even a CR or a 26: the reason no DataFile line may be empty
  file.PassThroughLineEnd();
}

std::int64_t SkipLines(TextFile& file, std::int64_t n, bool stopAtEof) {
  std::int64_t done = 0;
  while (done < n) {
    // Whole lines inside the buffer: the first byte, whatever it is, then
    // through the next CR and an LF after it. The buffer view never holds a
    // byte 26, so none of these lines is at an end of the file.
    std::string_view v = file.Buffered();
    const char* p = v.data();
    const char* e = p + v.size();
    const char* q = p;
    while (done < n && e - q >= 2) {
      const void* cr = std::memchr(q + 1, '\r', static_cast<std::size_t>(e - q - 1));
      if (!cr || static_cast<const char*>(cr) + 1 >= e) break;
      q = static_cast<const char*>(cr) + 1;
      if (*q == '\n') ++q;
      ++done;
    }
    file.Skip(static_cast<std::size_t>(q - p));
    if (done == n) break;
    // The line at the buffer's edge, or at a byte 26, one step at a time.
    if (stopAtEof ? file.Eof() : file.AtPhysicalEnd()) break;
    SkipLine(file);
    ++done;
  }
  return done;
}

void ReadRecord(App& app, int slot, unsigned char separator) {
  TextFile& file = app.Slot(slot);
  for (auto& f : app.state.fields) f.clear();
  // A piece longer than a field is never kept whole, so neither is it built.
  FieldText piece;
  int n = 0;
  while (!file.Eoln()) {
    unsigned char b = file.ReadByte();
    if (b == separator) {
      StoreField(app, ++n, piece);
      piece.clear();
    } else {
      piece.push_back(static_cast<char>(b));
    }
  }
  if (!piece.empty()) StoreField(app, ++n, piece);
  file.PassLineEnd();
}

std::int16_t ReadLayoutNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t value = 0;
  std::size_t digits = 0;
  if (i < s.size() && s[i] == '$') {
    for (++i; i < s.size(); ++i, ++digits) {
      char c = s[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                       : -1;
      if (d < 0) return 0;
      value = value * 16 + static_cast<unsigned>(d);
      if (value > 0xFFFFFFFFull) return 0;
    }
  } else {
    for (; i < s.size(); ++i, ++digits) {
      char c = s[i];
      if (c < '0' || c > '9') return 0;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value >= (1ull << 31)) return 0;
    }
  }
  if (digits == 0) return 0;
  std::uint32_t v = static_cast<std::uint32_t>(value);
  if (negative) v = 0u - v;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFFu));
}

void TestOpenDataFile(App& app, TextFile& slot, std::string_view name) {
  if (!NotInUseElsewhere(app, name)) return;
  slot.OpenRead(name);
}

bool NotInUseElsewhere(App& app, std::string_view name) {
  if (!app.lock.HeldElsewhere(name)) return true;
  app.files.SetResult(exitcode::kAccessDenied);
  return false;
}

bool LoadDataFile(App& app) {
  AppState& st = app.state;
  TestOpenDataFile(app, app.dataText, st.dataFileName);
  if (app.dataText.IsOpen() && !app.lock.Take(st.dataFileName)) {
    app.dataText.Close();
    app.files.SetResult(exitcode::kAccessDenied);
  }
  if (!CheckIo(app)) return false;
  std::int64_t lines = SkipLines(app.dataText, INT64_MAX, true);
  // Fewer lines than a LayoutHeader: not a DataFile. Loading it would give a
  // negative record count, and the next rewrite would drop its lines.
  if (lines < 10) {
    app.dataText.Close();
    FlashMessage(app, "Not a DataFile: fewer than 10 lines");
    return false;
  }
  st.currentRecord = 1;
  st.positionRecord = 0;
  st.recordCount = static_cast<std::int32_t>(lines - 10);
  app.dataText.Rewind();
  for (int k = 1; k <= kFieldCount; ++k) {
    ReadRecord(app, 1, kFieldSeparator);
    FieldLayout& f = st.layout[k];
    f.valueX = ReadLayoutNumber(st.fields[1]);
    f.valueY = ReadLayoutNumber(st.fields[2]);
    f.labelX = ReadLayoutNumber(st.fields[3]);
    f.labelY = ReadLayoutNumber(st.fields[4]);
    f.name = st.fields[5];
  }
  return true;
}

void GotoRecord(App& app) {
  AppState& st = app.state;
  TextFile& data = app.dataText;
  if (st.currentRecord > st.positionRecord) {
    SkipLines(data, std::int64_t{st.currentRecord} - st.positionRecord - 1, false);
  } else {
    data.Rewind();
    SkipLines(data, 10, false);
    if (st.currentRecord > 1) SkipLines(data, st.currentRecord - 1, false);
  }
  ReadRecord(app, 1, kFieldSeparator);
  if (!st.sorting) ShowRecord(app);
  st.positionRecord = st.currentRecord;
}

void SplitFields(std::string_view line, unsigned char separator, FieldValues* out) {
  int n = 0;
  std::size_t start = 0;
  while (n < kFieldCount) {
    const void* sep = std::memchr(line.data() + start, separator, line.size() - start);
    std::size_t end =
        sep ? static_cast<std::size_t>(static_cast<const char*>(sep) - line.data()) : line.size();
    // A last piece that is empty adds nothing: its field stays empty anyway.
    (*out)[++n] = line.substr(start, end - start);
    if (!sep) break;
    start = end + 1;
  }
  while (n < kFieldCount) (*out)[++n].clear();
}

RecordReader::RecordReader(TextFile& file) : file_(file) {
  std::int64_t lines = SkipLines(file_, INT64_MAX, true);
  count_ = std::max<std::int64_t>(lines - 10, 0);
  file_.Rewind();
  FieldValues f;
  for (int k = 1; k <= kFieldCount; ++k) {
    SplitFields(file_.NextLine(&spill_), kFieldSeparator, &f);
    file_.PassLineEnd();
    layout_[k] = FieldLayout{ReadLayoutNumber(f[1]), ReadLayoutNumber(f[2]), ReadLayoutNumber(f[3]),
                             ReadLayoutNumber(f[4]), FieldName(std::string_view(f[5]))};
  }
  // Records are then read line by line, as moving on record by record does.
  file_.Rewind();
  SkipLines(file_, 10, false);
}

bool RecordReader::Next(FieldValues* out) {
  std::string_view line;
  if (!NextLine(&line)) return false;
  SplitFields(line, kFieldSeparator, out);
  return true;
}

bool RecordReader::NextLine(std::string_view* line) {
  if (read_ >= count_) return false;
  ++read_;
  *line = file_.NextLine(&spill_);
  // Passing the line end refills the buffer only when the CR is its last
  // byte; the line is copied out first then, so that the view stays valid.
  if (line->data() != spill_.data() && file_.RawBuffered().size() == 1) {
    spill_.assign(*line);
    *line = spill_;
  }
  file_.PassLineEnd();
  return true;
}

std::string LayoutLine(const FieldLayout& f) {
  const char sep = static_cast<char>(kFieldSeparator);
  return std::to_string(f.valueX) + sep + std::to_string(f.valueY) + sep + std::to_string(f.labelX) + sep +
         std::to_string(f.labelY) + sep + f.name.str();
}

FieldLayout DefaultFieldLayout(int k) {
  FieldLayout f;
  f.valueX = 10;
  f.valueY = static_cast<std::int16_t>(k + 3);
  f.labelX = 1;
  f.labelY = static_cast<std::int16_t>(k + 3);
  f.name = std::string("Field") + (k < 10 ? " " : "") + std::to_string(k) + ":";
  return f;
}

std::string RecordLine(const FieldValues& fields) {
  std::string line;
  for (int n = 1; n <= kFieldCount; ++n) {
    if (n > 1) line.push_back(static_cast<char>(kFieldSeparator));
    line += fields[n].str();
  }
  return line;
}

}  // namespace orbdex
