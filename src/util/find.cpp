#include "util/find.h"

#include "platform/byte_scan.h"
#include "screen/prompt.h"
#include "screen/record_view.h"
#include "screen/screen.h"

namespace orbdex {
namespace {

// The lowest-numbered field of these values that holds the text, or 0.
int FieldHolding(const FieldValues& fields, const FoldedSearch& search) {
  for (int k = 1; k <= kFieldCount; ++k)
    if (search.In(fields[k])) return k;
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
  std::string answer = Prompt(app, "Find:", st.find.text);
  if (answer.empty()) {
    SetMode(app, Mode::Browse);
    return;
  }
  st.find.active = true;
  st.find.text = UpperCase(answer);
  StartBusy(app);

  // One forward pass: the record in memory first, then the records after
  // it; the store skips, unread, the lines that cannot hold the text.
  const FoldedSearch search(st.find.text.str());
  int field = 0;
  std::int64_t found = st.currentRecord;
  if (found <= st.recordCount) field = FieldHolding(st.fields, search);
  // No value holds more than 40 bytes, so a longer text is in none of them.
  if (field == 0 && search.size() <= FieldText::kMax) {
    found = app.data.FindForward(
        st.currentRecord, st.recordCount, search,
        [&search, &field](const FieldValues& f) { return (field = FieldHolding(f, search)) != 0; },
        &st.fields);
  }
  if (field != 0) {
    st.currentRecord = found;
    st.currentField = static_cast<std::int16_t>(field);
    st.busy = false;
    ShowRecord(app);
    st.find.active = false;
    SetMode(app, Mode::Browse);
    return;
  }
  FlashMessage(app, "\"" + answer + "\" not found");
  st.busy = false;
  st.find.active = false;
  GotoRecord(app);
  SetMode(app, Mode::Browse);
}

}  // namespace orbdex
