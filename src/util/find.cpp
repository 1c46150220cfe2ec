#include "util/find.h"

#include <algorithm>
#include <array>
#include <functional>

#include "screen/screen.h"
#include "shell/prompt.h"
#include "store/datafile.h"

namespace orbdex {
namespace {

constexpr unsigned char Fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// A search for an upper-cased text in bytes that are folded as they are read.
class FoldedSearch {
 public:
  explicit FoldedSearch(std::string_view upperText)
      : text_(upperText),
        searcher_(text_.begin(), text_.end(), [](char c) { return std::hash<char>()(static_cast<char>(Fold(c))); },
                  [](char a, char b) { return Fold(static_cast<unsigned char>(a)) == Fold(static_cast<unsigned char>(b)); }) {}

  bool In(std::string_view bytes) const {
    if (bytes.size() < text_.size()) return false;
    return std::search(bytes.begin(), bytes.end(), searcher_) != bytes.end();
  }

 private:
  using Hash = std::function<std::size_t(char)>;
  using Equal = std::function<bool(char, char)>;
  std::string text_;
  std::boyer_moore_horspool_searcher<std::string::const_iterator, Hash, Equal> searcher_;
};

// The lowest-numbered field of the record in memory that holds the text, or 0.
int FieldHolding(const AppState& st, const FoldedSearch& search) {
  for (int k = 1; k <= kFieldCount; ++k)
    if (search.In(st.fields[k])) return k;
  return 0;
}

// The fields of one line, split as ReadRecord splits a DataFile line.
void SplitRecord(App& app, std::string_view line) {
  for (auto& f : app.state.fields) f.clear();
  int n = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    bool end = i == line.size();
    if (!end && static_cast<unsigned char>(line[i]) != kFieldSeparator) continue;
    std::string_view piece = line.substr(start, i - start);
    if (!end || !piece.empty()) StoreField(app, ++n, piece);
    start = i + 1;
  }
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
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

  // One forward pass. The record in memory is tested first; every later line
  // is tested whole, and only a line that holds the text somewhere is split
  // into its fields and tested field by field.
  const FoldedSearch search(st.findText.str());
  int field = 0;
  std::int32_t j = st.currentRecord;
  if (j <= st.recordCount) {
    field = FieldHolding(st, search);
    std::string spill;
    while (field == 0 && j < st.recordCount) {
      ++j;
      std::string_view line = app.dataText.NextLine(&spill);
      bool maybe = search.In(line);
      if (maybe) SplitRecord(app, line);
      app.dataText.PassLineEnd();
      if (maybe) field = FieldHolding(st, search);
    }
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
