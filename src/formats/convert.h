#pragma once
// The conversion of input text to code page 437 values, shared by the
// readers: characters go into a Piece, which keeps a few bytes more than a
// value holds, so that joins and a stripped prefix are still exact, and
// remembers where each transliterated or replaced character landed, so
// that only what survives the 40-byte cut is counted.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/import.h"
#include "platform/utf8.h"

namespace orbdex::formats::detail {

inline constexpr std::size_t kPieceCap = kValueMax + 4;

struct Piece {
  std::string bytes;  // at most `cap`
  bool more = false;  // output past `cap` was left out
  std::size_t cap = kPieceCap;
  bool han = false;  // a word of Han characters was written in pinyin

  // Written out, not defaulted: a defaulted one would let Piece{} (and
  // every struct of pieces made with {}) zero the counters' arrays first.
  Piece() {}  // NOLINT(modernize-use-equals-default)
  // The counters are copied only when there are any: most pieces have none,
  // and a contact's reading copies many pieces.
  Piece(const Piece& o) : bytes(o.bytes), more(o.more), cap(o.cap), han(o.han) { CopyCounters(o); }
  Piece& operator=(const Piece& o) {
    if (this == &o) return *this;
    bytes = o.bytes;
    more = o.more;
    cap = o.cap;
    han = o.han;
    CopyCounters(o);
    return *this;
  }

  bool empty() const { return bytes.empty() && !more; }
  // Whether it holds more than a value can.
  bool TooLong() const { return more || bytes.size() > kValueMax; }
  // Empty again, keeping its room (and its cap).
  void Clear() {
    bytes.clear();
    more = false;
    han = false;
    counted_ = false;
  }

  // Takes what `o` holds, `o` empty after it; the bytes change places
  // (each keeps its room), and the counters are copied only when there are
  // any.
  void TakeFrom(Piece& o) {
    bytes.swap(o.bytes);
    more = o.more;
    cap = o.cap;
    han = o.han;
    CopyCounters(o);
    o.Clear();
  }

  // Conversions by the position of their first output byte (a character
  // transliterated to nothing counts where the next byte would go), at
  // 0 to kPieceCap.
  bool counted() const { return counted_; }
  std::uint32_t transliteratedAt(std::size_t at) const { return counted_ ? transliterated_[at] : 0; }
  std::uint32_t replacedAt(std::size_t at) const { return counted_ ? replaced_[at] : 0; }
  void Count(std::size_t at, std::uint32_t transliterated, std::uint32_t replaced) {
    Counting();
    transliterated_[at] += transliterated;
    replaced_[at] += replaced;
  }
  // Moves what is counted at `from` to `to`.
  void MoveCount(std::size_t from, std::size_t to) {
    if (!counted_ || from == to) return;
    transliterated_[to] += transliterated_[from];
    replaced_[to] += replaced_[from];
    transliterated_[from] = replaced_[from] = 0;
  }

 private:
  // The counters are zeroed when the first conversion is counted, not when
  // a piece is made: a reader makes pieces by the dozen for every property,
  // and almost none of them is ever counted. Unless `counted_`, what the
  // arrays hold means nothing and is never read.
  void Counting() {
    if (counted_) return;
    transliterated_.fill(0);
    replaced_.fill(0);
    counted_ = true;
  }
  void CopyCounters(const Piece& o) {
    if (o.counted_) {
      transliterated_ = o.transliterated_;
      replaced_ = o.replaced_;
    }
    counted_ = o.counted_;
  }

  bool counted_ = false;
  std::array<std::uint32_t, kPieceCap + 1> transliterated_;
  std::array<std::uint32_t, kPieceCap + 1> replaced_;
};

enum class Change { kNone, kTransliterated, kReplaced };

// Appends bytes that stand for one character.
void Emit(Piece& piece, std::string_view bytes, Change change);
// Appends bytes that stand for a word, `transliterated` and `replaced` of
// its characters counted where it begins.
void EmitWord(Piece& piece, std::string_view bytes, std::uint32_t transliterated, std::uint32_t replaced);

// Appends `part` to `into` with `separator` between them; an empty part is
// left out, and no separator stands before the first part.
void Join(Piece& into, const Piece& part, std::string_view separator);

// Removes `prefix` (ASCII, any case) from the front; true if it was there.
bool StripPrefix(Piece& piece, std::string_view prefix);

// A piece as a value: cut at `max` bytes, with the conversions it kept.
struct Field {
  std::string bytes;
  bool cut = false;
  long long transliterated = 0;
  long long replaced = 0;
};
Field FinishField(const Piece& piece, std::size_t max = kValueMax);

// Adds a finished value to the summary and returns its bytes.
std::string Count(const Field& field, Summary& summary);
// The two at once: `out` becomes the value of `piece` (its room kept).
void CountInto(const Piece& piece, std::string& out, Summary& summary);

// How the words of a name are written when their script has no letter
// case: each capitalised, and Han syllables joined ("Xiaoming"); in a whole
// name the first syllable of its first Han word is the family name ("Wang
// Xiaoming").
enum class NameMode { kNone, kPart, kWhole };

// Turns one character with its combining marks, or a word, into code page
// 437 bytes. Holds the transliterators (made on first need) and a small
// cache of results, shared by all the values of one import.
class Converter {
 public:
  Converter();
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // A character with its marks that is no letter, or a letter that fits.
  void Cluster(const char32_t* chars, std::size_t n, Piece& out);
  // The bytes of a letter with its marks when code page 437 has them all.
  bool Fits(const char32_t* chars, std::size_t n, std::string* bytes);
  // A word holding a letter code page 437 lacks, written whole in Latin
  // letters by its script's transliteration. `first`: no Han word came
  // before it in the value.
  void Word(const std::u32string& word, NameMode mode, bool first, Piece& out);

 private:
  struct Icu;
  struct Result {
    std::string bytes;
    Change change;
  };
  struct WordResult {
    std::string bytes;
    std::uint32_t transliterated = 0, replaced = 0;
    bool han = false;
  };
  Result Transliterate(const char32_t* chars, std::size_t n);
  WordResult TransliterateWord(const std::u32string& word, NameMode mode, bool first);

  std::unique_ptr<Icu> icu_;
  std::unordered_map<std::u32string, Result> cache_;
  std::unordered_map<std::u32string, WordResult> words_;
};

// Collects the characters of one value into a piece: a character waits for
// the combining marks after it, CR LF becomes one blank, and once the piece
// is full the rest is passed over unconverted.
class ValueBuilder {
 public:
  // `cap`: the bytes kept (more only to convert a whole text).
  explicit ValueBuilder(Converter& converter, std::size_t cap = kPieceCap)
      : converter_(converter), cap_(cap) {
    piece_.cap = cap;
  }

  void Put(char32_t c) {
    if (!piece_.more) Add(c);  // once full, the rest is only passed over
  }
  // How the words of the values taken from now on are written.
  void SetNameMode(NameMode mode) { nameMode_ = mode; }
  // Printable ASCII characters, put at once.
  void PutAscii(std::string_view text);
  // The finished piece; the builder is empty again after it.
  Piece Take();
  // The same into `out`, whose room the builder takes over in turn.
  void TakeInto(Piece& out);
  bool empty() const { return piece_.empty() && pending_ == 0; }

 private:
  void Add(char32_t c);
  void Flush();
  void EndWord();

  static constexpr std::size_t kClusterMax = 16;
  static constexpr std::size_t kWordMax = 64;
  static constexpr std::size_t kNoWord = static_cast<std::size_t>(-1);
  Converter& converter_;
  std::size_t cap_;
  Piece piece_;
  char32_t cluster_[kClusterMax];
  std::size_t pending_ = 0;
  bool afterCr_ = false;
  // A word is written as its letters come while code page 437 has them;
  // from its first letter that it lacks on, the rest waits in `hold_`, and
  // at its end the whole word, from `wordAt_` in the piece, is written anew.
  std::size_t wordAt_ = kNoWord;
  std::u32string hold_;
  NameMode nameMode_ = NameMode::kNone;
  bool hanSeen_ = false;  // a Han word came before in this value
};

// Bytes to characters in the encoding of the input (or, in a vCard, of a
// property's CHARSET). kIconv: any other charset, through the C library's
// iconv; `cd` is its conversion to UTF-32LE, owned by a Charsets.
struct Charset {
  enum Kind { kUtf8, kCp437, kCp1252, kIconv };
  Kind kind = kUtf8;
  void* cd = nullptr;
  std::string name;  // upper case
};

// The charsets one import has opened, by their upper-case names.
class Charsets {
 public:
  Charsets() = default;
  ~Charsets();
  Charsets(const Charsets&) = delete;
  Charsets& operator=(const Charsets&) = delete;
  // nullptr when iconv does not know `name`.
  const Charset* Named(std::string_view name);

 private:
  std::vector<std::unique_ptr<Charset>> open_;
};

class Decoder {
 public:
  static constexpr std::int32_t kNeedMore = -1;
  static constexpr std::int32_t kInvalid = -2;

  Decoder() = default;
  explicit Decoder(const Charset& charset) { Reset(charset); }
  void Reset(const Charset& charset);
  // A character, kNeedMore inside a multi-byte sequence, or kInvalid. Some
  // charsets give more than one character for a sequence: call Next until
  // it says kNeedMore.
  std::int32_t Feed(unsigned char b) { return b >= 0x20 && b < 0x7F && !pending() && ascii_ ? b : Slow(b); }
  std::int32_t Next() { return queued_ > taken_ ? queue_[taken_++] : kNeedMore; }
  // Inside a multi-byte sequence: the value must not end here.
  bool pending() const { return need_ != 0 || utf8_.pending(); }

 private:
  std::int32_t Slow(unsigned char b);
  std::int32_t Iconv(unsigned char b);

  Charset::Kind kind_ = Charset::kUtf8;
  void* cd_ = nullptr;
  bool ascii_ = true;  // printable ASCII bytes are their characters
  Utf8Decoder utf8_;   // UTF-8: the character in progress
  int need_ = 0;       // iconv: bytes held
  unsigned char held_[8];
  std::int32_t queue_[8];
  int queued_ = 0, taken_ = 0;
};

// The kinds the program reads itself; kIconv for any other name.
Charset::Kind CharsetKindNamed(std::string_view name);

// The ten labels from the texts an input gives (nullptr: none), counted in
// `summary`: the rule for each is the first 14 characters and a colon,
// unless it already ends in a colon within 15; empty and repeated ones
// become DefaultLabel.
Values MakeLabels(const std::array<const Piece*, kFields>& texts, Summary& summary);

// "Field 1:" to "Field10:".
Values DefaultLabels();

}  // namespace orbdex::formats::detail
