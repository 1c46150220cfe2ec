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

#include "formats/import.h"

namespace orbdex::formats::detail {

inline constexpr std::size_t kPieceCap = kValueMax + 4;

struct Piece {
  std::string bytes;  // at most `cap`
  bool more = false;  // output past `cap` was left out
  std::size_t cap = kPieceCap;
  // Conversions by the position of their first output byte (a character
  // transliterated to nothing counts where the next byte would go); all
  // zero unless `counted`.
  bool counted = false;
  std::array<std::uint32_t, kPieceCap + 1> transliterated{};
  std::array<std::uint32_t, kPieceCap + 1> replaced{};

  bool empty() const { return bytes.empty() && !more; }
  // Empty again, keeping its room (and its cap).
  void Clear() {
    bytes.clear();
    more = false;
    if (counted) {
      transliterated.fill(0);
      replaced.fill(0);
      counted = false;
    }
  }
};

enum class Change { kNone, kTransliterated, kReplaced };

// Appends bytes that stand for one character.
void Emit(Piece& piece, std::string_view bytes, Change change);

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

// Turns one character with its combining marks into code page 437 bytes.
// Holds the transliterator (made on first need) and a small cache of
// results, shared by all the values of one import.
class Converter {
 public:
  Converter();
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  void Cluster(const char32_t* chars, std::size_t n, Piece& out);

 private:
  struct Icu;
  struct Result {
    std::string bytes;
    Change change;
  };
  Result Transliterate(const char32_t* chars, std::size_t n);

  std::unique_ptr<Icu> icu_;
  std::unordered_map<std::u32string, Result> cache_;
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

  static constexpr std::size_t kClusterMax = 16;
  Converter& converter_;
  std::size_t cap_;
  Piece piece_;
  char32_t cluster_[kClusterMax];
  std::size_t pending_ = 0;
  bool afterCr_ = false;
};

// Bytes to characters in the encoding of the input (or, in a vCard, of a
// property's CHARSET).
enum class Charset { kUtf8, kCp437, kLatin1, kCp1252, kUnknown };

class Decoder {
 public:
  static constexpr std::int32_t kNeedMore = -1;
  static constexpr std::int32_t kInvalid = -2;

  explicit Decoder(Charset charset = Charset::kUtf8) : charset_(charset) {}
  void Reset(Charset charset) {
    charset_ = charset;
    need_ = 0;
  }
  // A character, kNeedMore inside a UTF-8 sequence, or kInvalid.
  std::int32_t Feed(unsigned char b) { return b >= 0x20 && b < 0x7F && need_ == 0 ? b : Slow(b); }
  // Inside a UTF-8 sequence: the value must not end here.
  bool pending() const { return need_ != 0; }

 private:
  std::int32_t Slow(unsigned char b);

  Charset charset_;
  int need_ = 0;
  char32_t cp_ = 0;
  char32_t min_ = 0;
};

// The charset a vCard CHARSET parameter names (unknown ones: kUnknown).
Charset CharsetNamed(std::string_view name);

// The ten labels from the texts an input gives (nullptr: none), counted in
// `summary`: the rule for each is the first 14 characters and a colon,
// unless it already ends in a colon within 15; empty and repeated ones
// become DefaultLabel.
Values MakeLabels(const std::array<const Piece*, kFields>& texts, Summary& summary);

// "Field 1:" to "Field10:".
Values DefaultLabels();

}  // namespace orbdex::formats::detail
