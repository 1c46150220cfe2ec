#include "util/find.h"

#include <array>
#include <cstring>

#include "screen/screen.h"
#include "shell/prompt.h"
#include "store/datafile.h"
#include "util/bytescan.h"

namespace orbdex {
namespace {

// The lowest-numbered field of the record in memory that holds the text, or 0.
int FieldHolding(const AppState& st, const FoldedSearch& search) {
  for (int k = 1; k <= kFieldCount; ++k)
    if (search.In(st.fields[k])) return k;
  return 0;
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
  return s;
}

void FindRecord(App& app) {
  AppState& st = app.state;
  for (int k : {1, 2, 4, 6}) st.keyLabels[k].clear();
  ShowKeyBar(app);
  st.promptAnswer = Prompt(app, "Find:", st.findText);
  if (st.promptAnswer.empty()) {
    SetMode(app, Mode::Browse);
    return;
  }
  st.findActive = true;
  st.findText = UpperCase(st.promptAnswer);
  st.modeTitle = "Wait";
  ShowTitleBar(app);
  st.positionRecord = st.recordCount;

  // One forward pass. The record in memory is tested first. Later lines are
  // searched whole, a buffer at a time; only a line that holds the text
  // somewhere is split into its fields and tested field by field.
  const FoldedSearch search(st.findText.str());
  int field = 0;
  std::int32_t j = st.currentRecord;
  if (j <= st.recordCount) field = FieldHolding(st, search);
  // No value holds more than 40 bytes, so a longer text is in none of them.
  if (search.size() > FieldText::kMax) j = st.recordCount;
  std::string spill;
  TextFile& data = app.dataText;
  while (field == 0 && j < st.recordCount) {
    std::string_view v = data.Buffered();
    const char* p = v.data();
    const char* e = p + v.size();
    const char* hit = v.size() >= 2 ? search.FirstIn(p, e) : nullptr;
    // The lines before the one where the text may stand (or before the
    // buffer's edge) hold no match: count them and pass them in one go.
    // (A CR in the buffer's last byte is left: its LF may be in the next.)
    const char* line = p;
    const char* limit = hit ? hit : (p == e ? e : e - 1);
    if (const void* cr = ::memrchr(p, '\r', static_cast<std::size_t>(limit - p))) {
      const char* after = static_cast<const char*>(cr) + 1;
      if (*after == '\n') ++after;
      std::size_t lines = CountByte(p, after, '\r');
      // The text lies past the last record: not found, wherever the scan stops.
      if (lines >= static_cast<std::size_t>(st.recordCount - j)) {
        j = st.recordCount;
        break;
      }
      j += static_cast<std::int32_t>(lines);
      line = after;
    }
    data.Skip(static_cast<std::size_t>(line - p));
    if (j >= st.recordCount) break;
    // The line that may hold the text, or the one at the buffer's edge.
    ++j;
    std::string_view next = data.NextLine(&spill);
    bool maybe = search.In(next);
    if (maybe) SplitFields(next, kFieldSeparator, &st.fields);
    data.PassLineEnd();
    if (maybe) field = FieldHolding(st, search);
  }
  if (field != 0) {
    st.currentRecord = j;
    st.currentField = static_cast<std::int16_t>(field);
    st.modeTitle = "Browse";
    ShowRecord(app);
    st.findActive = false;
    SetMode(app, Mode::Browse);
    return;
  }
  FlashMessage(app, "\"" + st.promptAnswer.str() + "\" not found");
  st.modeTitle = "Browse";
  st.findActive = false;
  GotoRecord(app);
  SetMode(app, Mode::Browse);
}

}  // namespace orbdex
