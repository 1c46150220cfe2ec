#include "util/sort.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "layout/fieldlist.h"
#include "platform/files.h"
#include "screen/screen.h"
#include "store/datafile.h"
#include "util/bytescan.h"
#include "util/sort_order.h"

namespace orbdex {
namespace {

// A DataFile line split at its separators: piece k runs from start(k) for
// length(k) bytes. Only the first ten pieces are ever used.
struct Pieces {
  std::uint32_t sep[kFieldCount];  // positions of the first separators
  std::size_t count = 0;           // how many were looked for and found
  std::size_t size = 0;

  // Finds the separators that pieces 1 to `upTo` need (all ten by default;
  // a count of ten then means ten or more).
  explicit Pieces(std::string_view line, int upTo = kFieldCount) : size(line.size()) {
    count = FindBytes(line.data(), line.data() + line.size(), static_cast<char>(kFieldSeparator), sep,
                      static_cast<std::size_t>(upTo));
  }
  // Piece k (1-based), at most 40 bytes, as ReadRecord stores it; empty when
  // the line has fewer pieces.
  std::string_view Get(std::string_view line, int k) const {
    std::size_t i = static_cast<std::size_t>(k - 1);  // needs `upTo` >= k
    if (i > count) return {};
    std::size_t start = i == 0 ? 0 : sep[i - 1] + 1;
    std::size_t end = i < count ? sep[i] : size;
    return line.substr(start, std::min<std::size_t>(end - start, FieldText::kMax));
  }
};

// A record line rewritten as the ten fields of at most 40 bytes that
// ReadRecord makes of it.
void AppendRecordLine(std::string_view line, std::string* out) {
  Pieces pieces(line);
  bool plain = pieces.count < kFieldCount;
  for (std::size_t i = 0; plain && i <= pieces.count; ++i) {
    std::size_t start = i == 0 ? 0 : pieces.sep[i - 1] + 1;
    std::size_t end = i < pieces.count ? pieces.sep[i] : pieces.size;
    plain = end - start <= FieldText::kMax;
  }
  if (plain) {  // the usual line: itself, with the separators it lacks
    out->append(line);
    out->append(kFieldCount - 1 - pieces.count, static_cast<char>(kFieldSeparator));
    return;
  }
  for (int k = 1; k <= kFieldCount; ++k) {
    if (k > 1) out->push_back(static_cast<char>(kFieldSeparator));
    out->append(pieces.Get(line, k));
  }
}

}  // namespace

std::vector<std::uint32_t> SortOrder(const std::vector<std::string_view>& keys) {
  return SortOrderOf(static_cast<std::uint32_t>(keys.size()), [&keys](std::uint32_t i) { return keys[i]; });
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
  con.Show();  // the box and its text, before the work that draws nothing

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
  // Each key as its place in its line: four bytes a record.
  struct KeyPlace {
    std::uint16_t offset, length;
  };
  std::vector<KeyPlace> places;
  places.reserve(lines.size());
  for (std::string_view line : lines) {
    std::string_view key = Pieces(line, st.listSelection).Get(line, st.listSelection);
    std::size_t offset = key.empty() ? 0 : static_cast<std::size_t>(key.data() - line.data());
    // A key that starts beyond 65535 bytes into its line is found again
    // whenever it is needed.
    places.push_back(offset <= 0xFFFF ? KeyPlace{static_cast<std::uint16_t>(offset),
                                                 static_cast<std::uint16_t>(key.size())}
                                      : KeyPlace{0xFFFF, 0xFFFF});
  }
  auto keyOf = [&](std::uint32_t i) -> std::string_view {
    const KeyPlace& k = places[i];
    if (k.offset == 0xFFFF && k.length == 0xFFFF)
      return Pieces(lines[i], st.listSelection).Get(lines[i], st.listSelection);
    return lines[i].substr(k.offset, k.length);
  };
  std::vector<std::uint32_t> order = SortOrderOf(static_cast<std::uint32_t>(lines.size()), keyOf);
  places.clear();
  places.shrink_to_fit();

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
    // Records come from all over the file: fetch ahead, first where a line
    // is, then the line itself.
    if (p + 64 <= n) __builtin_prefetch(&lines[order[static_cast<std::size_t>(p + 63)]]);
    if (p + 32 <= n) {
      const char* ahead = lines[order[static_cast<std::size_t>(p + 31)]].data();
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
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
