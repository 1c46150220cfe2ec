// JSON (RFC 8259): an array of objects, as orbdex-export writes it, read by
// a small streaming parser of its own. nlohmann-json's SAX parser was the
// first choice, but its lexer keeps each string whole, and every byte it
// reads between two strings or numbers (blanks, brackets, "{},{}") for its
// error messages; here nothing grows with the input: a string is converted
// as it is read, a key keeps its first 4 KiB, and nesting is limited.

#include <array>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "platform/cp437.h"

namespace orbdex::formats::detail {
namespace {

constexpr const char* kOtherKeys = "values under other keys";
constexpr const char* kNested = "nested arrays and objects";
constexpr std::size_t kKeyKeep = 4096;  // bytes of a key compared
constexpr int kDepthMax = 256;

int HexValue(int b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

bool IsDigit(int b) {
  return b >= '0' && b <= '9';
}

// Where a string's characters go: a value's builder, a key's bytes, both
// or neither (a string that is only checked).
struct StringTarget {
  ValueBuilder* builder = nullptr;
  std::string* key = nullptr;
  bool keyCut = false;
};

class JsonReader {
 public:
  JsonReader(Input& in, Context& cx) : in_(in), cx_(cx), bulk_(cx.options.bulk), builder_(cx.converter) {}

  void Read() {
    in_.SkipBom();
    int c = Next();
    if (c != '[') Fail(c, "expected an array of objects");
    c = Next();
    if (c != ']') {
      for (;;) {
        if (c != '{') Fail(c, "expected an object");
        Record();
        c = Next();
        if (c == ']') break;
        if (c != ',') Fail(c, "expected ',' or ']'");
        c = Next();
      }
    }
    c = Next();
    if (c >= 0) Fail(c, "unexpected text after the array");
    cx_.Labels(DefaultLabels());  // an empty array
  }

 private:
  [[noreturn]] void Fail(int c, const char* message) {
    in_.Fail(c < 0 ? "unexpected end of input" : message);
  }

  // The next byte that is not white space, or -1 at the end.
  int Next() {
    for (;;) {
      int c = in_.Get();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    }
  }

  // One object of the array, after its "{".
  void Record() {
    for (Piece& p : row_) p.Clear();
    filled_.fill(false);
    int c = Next();
    if (c != '}') {
      for (;;) {
        if (c != '"') Fail(c, "expected a key in quotes");
        std::string key;
        StringTarget t;
        t.key = &key;
        String(t);
        int column = Column(key, t.keyCut);
        c = Next();
        if (c != ':') Fail(c, "expected ':' after the key");
        Member(column);
        c = Next();
        if (c == '}') break;
        if (c != ',') Fail(c, "expected ',' or '}'");
        c = Next();
      }
    }
    if (first_) {
      first_ = false;
      std::array<const Piece*, kFields> texts{};
      for (std::size_t k = 0; k < keys_.size(); ++k)
        // "field3" is the key orbdex-export writes for an empty label.
        if (keys_[k] != "field" + std::to_string(k + 1)) texts[k] = &keyTexts_[k];
      cx_.Labels(MakeLabels(texts, cx_.summary));
    }
    for (int k = 0; k < kFields; ++k) CountInto(row_[k], values_[k], cx_.summary);
    cx_.Record(values_);
  }

  // The column of a key: in the first object the next free one; later, the
  // first not yet filled whose key it is (-1: none).
  int Column(const std::string& key, bool cut) {
    if (first_) {
      if (keys_.size() >= static_cast<std::size_t>(kFields)) return -1;
      int column = static_cast<int>(keys_.size());
      keys_.push_back(key);
      Decoder d;
      for (unsigned char b : key)
        if (std::int32_t ch = d.Feed(b); ch >= 0) builder_.Put(static_cast<char32_t>(ch));
      keyTexts_[column] = builder_.Take();
      if (cut) keyTexts_[column].more = true;
      return column;
    }
    for (std::size_t j = 0; j < keys_.size(); ++j)
      if (!filled_[j] && keys_[j] == key) return static_cast<int>(j);
    return -1;
  }

  // A member's value: a string, number or literal as its text; an array or
  // object is checked and dropped.
  void Member(int column) {
    int c = Next();
    if (column >= 0) filled_[column] = true;
    if (c == '{' || c == '[') {
      Skip(c, 3);
      cx_.Drop(column >= 0 ? kNested : kOtherKeys);
      return;
    }
    if (column < 0) cx_.Drop(kOtherKeys);
    ValueBuilder* to = column >= 0 ? &builder_ : nullptr;
    Scalar(c, to);
    if (to) builder_.TakeInto(row_[column]);
  }

  void Scalar(int c, ValueBuilder* to) {
    if (c == '"') {
      StringTarget t;
      t.builder = to;
      String(t);
    } else if (c == '-' || IsDigit(c)) {
      Number(c, to);
    } else if (c == 't' || c == 'f' || c == 'n') {
      const char* word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (to) to->Put(static_cast<char32_t>(c));
      for (const char* w = word + 1; *w; ++w) {
        int b = in_.Get();
        if (b != *w) Fail(b, "invalid literal");
        if (to) to->Put(static_cast<char32_t>(b));
      }
      End(in_.Peek());
    } else {
      Fail(c, "expected a value");
    }
  }

  // A token must be followed by white space, a separator or the end.
  void End(int next) {
    if (next < 0 || next == ',' || next == ']' || next == '}' || next == ' ' || next == '\t' ||
        next == '\n' || next == '\r')
      return;
    in_.Get();
    Fail(next, next == '.' || IsDigit(next) || next == 'e' || next == 'E'
                   ? "invalid number"
                   : "unexpected character after a value");
  }

  // A number as it is written: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  void Number(int c, ValueBuilder* to) {
    auto put = [&](int b) {
      if (to) to->Put(static_cast<char32_t>(b));
    };
    auto digits = [&] {
      int b = in_.Get();
      if (!IsDigit(b)) Fail(b, "invalid number");
      put(b);
      while (IsDigit(in_.Peek())) put(in_.Get());
    };
    put(c);
    if (c == '-') {
      c = in_.Get();
      if (!IsDigit(c)) Fail(c, "invalid number");
      put(c);
    }
    if (c != '0')
      while (IsDigit(in_.Peek())) put(in_.Get());
    if (in_.Peek() == '.') {
      put(in_.Get());
      digits();
    }
    if (in_.Peek() == 'e' || in_.Peek() == 'E') {
      put(in_.Get());
      if (in_.Peek() == '+' || in_.Peek() == '-') put(in_.Get());
      digits();
    }
    End(in_.Peek());
  }

  // Inside a string: the printable ASCII that follows in the buffer, up to
  // a quote or backslash, put at once.
  void PutRun(StringTarget& t) {
    const std::size_t n = in_.AsciiRun('"', '\\');
    if (n == 0) return;
    std::string_view run = in_.Buffered().substr(0, n);
    if (t.builder) t.builder->PutAscii(run);
    if (t.key) {
      std::size_t keep = std::min(n, kKeyKeep - std::min(kKeyKeep, t.key->size()));
      t.key->append(run.substr(0, keep));
      if (keep < n) t.keyCut = true;
    }
    in_.Pass(n);
  }

  // A character of a string into its target.
  static void Put(StringTarget& t, char32_t ch) {
    if (t.builder) t.builder->Put(ch);
    if (!t.key) return;
    if (t.key->size() < kKeyKeep)
      AppendUtf8(ch, t.key);
    else
      t.keyCut = true;
  }

  // A string after its opening quote, up to and with its closing quote.
  void String(StringTarget& t) {
    Decoder utf8;
    char32_t high = 0;  // a high surrogate waiting for its low half
    for (;;) {
      int b = in_.Get();
      if (b < 0) in_.Fail("the string has no closing quote");
      if (high && b != '\\') in_.Fail("invalid string: a lone surrogate \\u escape");
      if (b == '"') {
        if (utf8.pending()) in_.Fail("invalid UTF-8 in a string");
        return;
      }
      if (b < 0x20) in_.Fail("invalid string: a control character must be escaped");
      if (b != '\\') {
        std::int32_t ch = utf8.Feed(static_cast<unsigned char>(b));
        if (ch == Decoder::kInvalid) in_.Fail("invalid UTF-8 in a string");
        if (ch >= 0) Put(t, static_cast<char32_t>(ch));
        if (bulk_ && !utf8.pending()) PutRun(t);
        continue;
      }
      if (utf8.pending()) in_.Fail("invalid UTF-8 in a string");
      Escaped(t, Escape(), &high);
    }
  }

  // The character an escape stands for, after its backslash.
  char32_t Escape() {
    const int e = in_.Get();
    switch (e) {
      case '"': return '"';
      case '\\': return '\\';
      case '/': return '/';
      case 'b': return 0x08;
      case 'f': return 0x0C;
      case 'n': return '\n';
      case 'r': return '\r';
      case 't': return '\t';
      case 'u': return HexEscape();
      default: in_.Fail(e < 0 ? "the string has no closing quote" : "invalid string: unknown escape");
    }
  }

  // The four hex digits after "\u".
  char32_t HexEscape() {
    char32_t ch = 0;
    for (int i = 0; i < 4; ++i) {
      int h = HexValue(in_.Get());
      if (h < 0) in_.Fail("invalid string: \\u must be followed by 4 hex digits");
      ch = ch * 16 + static_cast<char32_t>(h);
    }
    return ch;
  }

  // An escaped character into the target; a surrogate pair's high half
  // waits in `high` for its low half.
  void Escaped(StringTarget& t, char32_t ch, char32_t* high) {
    const bool isHigh = ch >= 0xD800 && ch <= 0xDBFF, isLow = ch >= 0xDC00 && ch <= 0xDFFF;
    if (*high) {
      if (!isLow) in_.Fail("invalid string: a lone surrogate \\u escape");
      Put(t, 0x10000 + ((*high - 0xD800) << 10) + (ch - 0xDC00));
      *high = 0;
    } else if (isHigh) {
      *high = ch;
    } else if (isLow) {
      in_.Fail("invalid string: a lone surrogate \\u escape");
    } else {
      Put(t, ch);
    }
  }

  // Checks a nested array or object (after its first byte) and drops it.
  void Skip(int open, int depth) {
    if (depth > kDepthMax) in_.Fail("nested too deeply");
    char close = open == '{' ? '}' : ']';
    int c = Next();
    if (c == close) return;
    for (;;) {
      if (open == '{') {
        if (c != '"') Fail(c, "expected a key in quotes");
        StringTarget t;
        String(t);
        c = Next();
        if (c != ':') Fail(c, "expected ':' after the key");
        c = Next();
      }
      if (c == '{' || c == '[')
        Skip(c, depth + 1);
      else
        Scalar(c, nullptr);
      c = Next();
      if (c == close) return;
      if (c != ',') Fail(c, open == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
      c = Next();
    }
  }

  Input& in_;
  Context& cx_;
  bool bulk_;
  ValueBuilder builder_;
  bool first_ = true;
  std::vector<std::string> keys_;
  std::array<Piece, kFields> keyTexts_;
  std::array<Piece, kFields> row_;
  Values values_;  // the row's values, their room kept from row to row
  std::array<bool, kFields> filled_{};
};

}  // namespace

void ReadJson(Input& in, Context& cx) {
  JsonReader(in, cx).Read();
}

}  // namespace orbdex::formats::detail
