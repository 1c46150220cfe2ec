#include "util/sort.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "layout/fieldlist.h"
#include "platform/files.h"
#include "screen/screen.h"
#include "store/datafile.h"

namespace orbdex {
namespace {

// Unsigned byte order; a shorter key that is a prefix of the other is smaller.
bool KeyLess(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  return c < 0 || (c == 0 && a.size() < b.size());
}

// Piece `n` (1-based) of a DataFile line, at most 40 bytes, as ReadRecord
// would store it.
std::string_view Piece(std::string_view line, int n) {
  std::size_t start = 0;
  for (int k = 1; k < n; ++k) {
    std::size_t sep = line.find(static_cast<char>(kFieldSeparator), start);
    if (sep == std::string_view::npos) return {};
    start = sep + 1;
  }
  std::size_t end = line.find(static_cast<char>(kFieldSeparator), start);
  std::string_view piece = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  return piece.substr(0, std::min<std::size_t>(piece.size(), FieldText::kMax));
}

// A record line rewritten as the ten fields of at most 40 bytes that
// ReadRecord makes of it.
void AppendRecordLine(std::string_view line, std::string* out) {
  for (int k = 1; k <= kFieldCount; ++k) {
    if (k > 1) out->push_back(static_cast<char>(kFieldSeparator));
    // Pieces after the last one are empty.
    std::size_t sep = line.find(static_cast<char>(kFieldSeparator));
    std::string_view piece = line.substr(0, sep);
    out->append(piece.substr(0, std::min<std::size_t>(piece.size(), FieldText::kMax)));
    line = sep == std::string_view::npos ? std::string_view{} : line.substr(sep + 1);
  }
}

}  // namespace

std::vector<std::uint32_t> SortOrder(const std::vector<std::string_view>& keys) {
  const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
  // All records by (key, number): the first unwritten entry is always the
  // lowest-numbered record with the smallest unwritten key.
  std::vector<std::uint32_t> byKey(n);
  for (std::uint32_t i = 0; i < n; ++i) byKey[i] = i;
  std::stable_sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) { return KeyLess(keys[a], keys[b]); });
  std::vector<bool> written(n, false);
  std::vector<std::uint32_t> order;
  order.reserve(n);
  std::uint32_t front = 0;   // into byKey
  std::uint32_t lowest = 0;  // lowest unwritten record
  for (std::uint32_t p = 0; p < n; ++p) {
    while (written[byKey[front]]) ++front;
    while (written[lowest]) ++lowest;
    std::uint32_t candidate = written[p] ? lowest : p;
    std::uint32_t smallest = byKey[front];
    // An equal key never replaces the candidate.
    std::uint32_t best = KeyLess(keys[smallest], keys[candidate]) ? smallest : candidate;
    written[best] = true;
    order.push_back(best);
  }
  return order;
}

void SortSetup(App& app) {
  AppState& st = app.state;
  st.listTitle = " SORT BY ";
  for (int k : {1, 2, 4, 6}) st.keyLabels[k].clear();
  st.keyLabels[9] = "Accept";
  st.keyLabels[10] = "Cancel";
  ShowKeyBar(app);
  ShowFieldList(app, FieldListOp::Draw);
}

void SortRecords(App& app) {
  AppState& st = app.state;
  Console& con = app.console;
  st.modeTitle = "Wait";
  ShowTitleBar(app);
  TextFile& temp = app.tempText;
  temp.CreateReplacementOrFail(app.dataText.hostPath(), kSortTempName);
  st.sorting = true;
  con.GotoXY(14, 10);
  con.Write("% Completed:");
  for (int k = 1; k <= kFieldCount; ++k) temp.WriteLn(LayoutLine(st.layout[k]));

  // The whole DataFile is mapped, not read into memory: only the keys and
  // the line positions are held. Records are the lines after the
  // LayoutHeader, up to the end of the file or its first byte 26.
  MappedFile map = MapFileOrFail(app.files, app.dataText.hostPath());
  std::string_view bytes = map.bytes();
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  for (int lineNo = 0; at < bytes.size(); ++lineNo) {
    std::size_t cr = bytes.find('\r', at);
    std::size_t end = cr == std::string_view::npos ? bytes.size() : cr;
    if (lineNo >= 10) lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
    if (cr != std::string_view::npos && at < bytes.size() && bytes[at] == '\n') ++at;
  }
  std::vector<std::string_view> keys;
  keys.reserve(lines.size());
  for (std::string_view line : lines) keys.push_back(Piece(line, st.listSelection));
  std::vector<std::uint32_t> order = SortOrder(keys);
  keys.clear();
  keys.shrink_to_fit();

  const std::int64_t n = static_cast<std::int64_t>(order.size());
  std::int64_t shown = -1;
  std::string out;
  for (std::int64_t p = 1; p <= n; ++p) {
    // The figure only grows, so writing it when it changes shows the same.
    std::int64_t percent = p * 100 / n;
    if (percent != shown) {
      con.GotoXY(27, 10);
      con.WriteInt(percent);
      shown = percent;
    }
    out.clear();
    AppendRecordLine(lines[order[static_cast<std::size_t>(p - 1)]], &out);
    temp.WriteLn(out);
  }
  map.Close();
  temp.Close();  // the sorted copy takes the DataFile's place in one step
  app.dataText.Close();
  // Every line is now a whole record, so the count is the number of lines.
  st.recordCount = static_cast<std::int32_t>(n);
  st.positionRecord = 0;
  st.currentRecord = 1;
  app.dataText.OpenReadOrFail(st.dataFileName);
  for (int i = 0; i < 10; ++i) SkipLine(app.dataText);
  st.sorting = false;
  SetMode(app, Mode::Browse);
  GotoRecord(app);
}

}  // namespace orbdex
