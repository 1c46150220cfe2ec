#include "formats/convert.h"

#include <iconv.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/cp437.h"

namespace orbdex::formats::detail {
namespace {

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

bool IsMark(char32_t c) {
  return c >= 0x300 && (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

bool IsLetter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}

// The byte of a character that code page 437 has and a DataFile value can
// hold; bytes 13, 26 and 254 end lines, files and values.
enum class Fit { kByte, kBlank, kNone };
// `*byte` is set only for kByte. Cluster and TransliterateWord answer kBlank with a space, while
// kNone sends them on to look for a substitute.
Fit Cp437Of(char32_t c, unsigned char* byte) {
  if (IsControl(c)) return Fit::kBlank;
  std::optional<unsigned char> b = cp437::FromUnicode(c);
  if (!b) return Fit::kNone;
  if (*b == 13 || *b == 26 || *b == 254) return Fit::kBlank;
  *byte = *b;
  return Fit::kByte;
}

// Every character of `s` as its byte; false if one has none.
bool AllCp437(const icu::UnicodeString& s, std::string* out) {
  out->clear();
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    unsigned char b;
    if (Cp437Of(static_cast<char32_t>(s.char32At(i)), &b) != Fit::kByte) return false;
    out->push_back(static_cast<char>(b));
  }
  return true;
}

icu::UnicodeString FromChars(const char32_t* chars, std::size_t n) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(chars), static_cast<int32_t>(n));
}

}  // namespace

// The change is counted at the offset where its bytes begin, before the room is looked at, so a
// change that writes nothing or falls past the end is still on record. Offsets from kPieceCap on
// share the last slot.
void Emit(Piece& p, std::string_view bytes, Change change) {
  if (change != Change::kNone)
    p.Count(std::min(p.bytes.size(), kPieceCap), change == Change::kTransliterated ? 1 : 0,
            change == Change::kReplaced ? 1 : 0);
  if (p.more || bytes.empty()) return;
  // Relies on bytes never being longer than cap; otherwise the unsigned difference would wrap.
  // With room for 3 of 5 bytes, 3 are kept and `more` is set, after which later calls add no
  // bytes.
  std::size_t room = p.cap - p.bytes.size();
  if (bytes.size() > room) {
    p.bytes.append(bytes.substr(0, room));
    p.more = true;
  } else {
    p.bytes.append(bytes);
  }
}

// A word's counts all go to its first byte, as the transliteration does not say which letter gave
// which byte. A cut inside the word therefore still counts them all.
void EmitWord(Piece& p, std::string_view bytes, std::uint32_t transliterated, std::uint32_t replaced) {
  if (transliterated + replaced > 0) p.Count(std::min(p.bytes.size(), kPieceCap), transliterated, replaced);
  Emit(p, bytes, Change::kNone);
}

void Join(Piece& into, const Piece& part, std::string_view separator) {
  into.han = into.han || part.han;
  if (!part.empty() && !into.empty()) Emit(into, separator, Change::kNone);
  if (part.counted()) {
    // Taken after the separator, so the counts move with their bytes: behind "Ann" and a separator
    // of 2 bytes, a change at offset 1 of `part` lands at 5 + 1 = 6.
    std::size_t offset = into.bytes.size();
    for (std::size_t i = 0; i <= kPieceCap; ++i)
      if (std::uint32_t t = part.transliteratedAt(i), r = part.replacedAt(i); t + r > 0)
        into.Count(std::min(offset + i, kPieceCap), t, r);
  }
  Emit(into, part.bytes, Change::kNone);
  if (part.more) into.more = true;
}

// Drops `prefix` in whatever case the piece has it; `prefix` itself must be in lower case, since
// only the piece's bytes are lowered. On false the piece is unchanged.
bool StripPrefix(Piece& p, std::string_view prefix) {
  if (p.bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(p.bytes[i])) != prefix[i]) return false;
  std::size_t n = prefix.size();
  p.bytes.erase(0, n);
  // Counts shift down with their bytes, and those inside the prefix gather at 0 so that they are
  // not lost. With a prefix of 4, a change at 6 moves to 2 and one at 1 to 0.
  for (std::size_t i = 0; p.counted() && i <= kPieceCap; ++i) p.MoveCount(i, i < n ? 0 : i - n);
  return true;
}

Field FinishField(const Piece& p, std::size_t max) {
  Field f;
  std::size_t len = std::min(p.bytes.size(), max);
  f.bytes = p.bytes.substr(0, len);
  f.cut = p.more || p.bytes.size() > max;
  // In a whole value the slot just past the last byte counts too, because a change that wrote
  // nothing, such as a dropped mark at the end, stands there. For 5 bytes uncut, slots 0 to 5 are
  // added; cut at 5, slots 0 to 4.
  std::size_t last = f.cut ? len : len + 1;  // a cut value loses what stands at `len`
  for (std::size_t i = 0; p.counted() && i < last && i <= kPieceCap; ++i) {
    f.transliterated += static_cast<long long>(p.transliteratedAt(i));
    f.replaced += static_cast<long long>(p.replacedAt(i));
  }
  return f;
}

std::string Count(const Field& f, Summary& s) {
  if (f.cut) ++s.valuesCut;
  s.transliterated += f.transliterated;
  s.replaced += f.replaced;
  return f.bytes;
}

void CountInto(const Piece& p, std::string& out, Summary& s) {
  if (p.counted()) {
    out = Count(FinishField(p), s);
    return;
  }
  // Nothing converted: only a cut to count.
  out.assign(p.bytes, 0, std::min(p.bytes.size(), kValueMax));
  if (p.more || p.bytes.size() > kValueMax) ++s.valuesCut;
}

struct Converter::Icu {
  // The transliterations by script, each made on its first need; null when
  // ICU has no data for one.
  enum Script { kAny, kRussian, kUkrainian, kGreek, kHalfwidth, kScripts };
  bool tried = false;
  std::unique_ptr<icu::Transliterator> latin;  // Any-Latin; Latin-ASCII
  bool made[kScripts] = {};
  std::unique_ptr<icu::Transliterator> byScript[kScripts];
  const icu::Normalizer2* nfc = nullptr;
  const icu::Normalizer2* nfd = nullptr;

  void Load() {
    if (tried) return;
    tried = true;
    latin = Make("Any-Latin; Latin-ASCII");
    UErrorCode status = U_ZERO_ERROR;
    nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) nfc = nullptr;
    status = U_ZERO_ERROR;
    nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd = nullptr;
  }
  static std::unique_ptr<icu::Transliterator> Make(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
    if (U_FAILURE(status)) t.reset();
    return t;
  }
  // Gives the transliterator for `s`, or the general one if that script's could not be made; the
  // result is null if neither exists. `made` tells an attempt that failed from one not yet made,
  // so a failure is paid for once.
  icu::Transliterator* For(Script s) {
    Load();
    if (s == kAny) return latin.get();
    if (!made[s]) {
      made[s] = true;
      // Cyrillic by BGN/PCGN and Greek by UNGEGN, as maps and passports
      // write names; Any-Latin after them for letters of other languages.
      static const char* const kIds[kScripts] = {
          nullptr, "Russian-Latin/BGN; Any-Latin; Latin-ASCII", "Ukrainian-Latin/BGN; Any-Latin; Latin-ASCII",
          "Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII", "Halfwidth-Fullwidth; Any-Latin; Latin-ASCII"};
      byScript[s] = Make(kIds[s]);
    }
    return byScript[s] ? byScript[s].get() : latin.get();
  }

  // The script a word is transliterated by (the first that has a way of
  // its own); `han` set when a character is Han.
  static Script ScriptOf(const std::u32string& word, bool* han) {
    Script script = kAny;
    for (char32_t c : word) {
      UErrorCode status = U_ZERO_ERROR;
      UScriptCode sc = uscript_getScript(static_cast<UChar32>(c), &status);
      if (sc == USCRIPT_HAN) *han = true;
      if (script != kAny) continue;
      if (sc == USCRIPT_CYRILLIC) script = kRussian;
      if (sc == USCRIPT_GREEK) script = kGreek;
      if (c >= 0xFF61 && c <= 0xFF9F) script = kHalfwidth;
    }
    // Letters only Ukrainian has: і ї є ґ.
    static const char32_t kOnlyUkrainian[] = {0x456, 0x457, 0x454, 0x491, 0x406, 0x407, 0x404, 0x490};
    if (script == kRussian)
      for (char32_t c : word)
        if (std::find(std::begin(kOnlyUkrainian), std::end(kOnlyUkrainian), c) != std::end(kOnlyUkrainian))
          return kUkrainian;
    return script;
  }

  // The letter `c` without its marks, when code page 437 has that; else
  // nothing.
  std::string Bare(UChar32 c) const {
    std::string bare;
    if (!nfd) return bare;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString parts = nfd->normalize(icu::UnicodeString(c), status);
    icu::UnicodeString base;
    for (int32_t j = 0; U_SUCCESS(status) && j < parts.length(); j = parts.moveIndex32(j, 1))
      if ((U_GET_GC_MASK(parts.char32At(j)) & (U_GC_M_MASK | U_GC_CF_MASK)) == 0)
        base.append(parts.char32At(j));
    if (U_SUCCESS(status) && !AllCp437(base, &bare)) bare.clear();
    return bare;
  }

  // A character of the transliteration into `latin`: its byte; what code
  // page 437 lacks, a modifier letter (the ayn ʿ, the prime ʹ) as an
  // apostrophe, a letter without its marks, a mark or format character
  // as nothing, else "?" (counted in `r` as replaced).
  void AppendCp437(UChar32 c, std::string* latin, WordResult* r) const {
    unsigned char b;
    const Fit fit = Cp437Of(static_cast<char32_t>(c), &b);
    if (fit != Fit::kNone) {
      latin->push_back(fit == Fit::kByte ? static_cast<char>(b) : ' ');
      return;
    }
    const std::int32_t gc = U_GET_GC_MASK(c);
    if (gc & (U_GC_LM_MASK | U_GC_SK_MASK)) {
      latin->push_back('\'');
      return;
    }
    std::string bare = Bare(c);
    if (bare.empty() && (gc & (U_GC_M_MASK | U_GC_CF_MASK))) return;
    if (bare.empty()) {
      bare = "?";
      ++r->replaced;
      if (r->transliterated > 0) --r->transliterated;
    }
    *latin += bare;
  }
};

namespace {

// A name in a script without letter case, transliterated: each part
// capitalised, and Han syllables (which the transliteration separates)
// joined; with `split`, the first blank between Han syllables stays (the
// family name and the given name of a whole name).
std::string CapitalisedName(const std::string& latin, bool han, bool split) {
  std::string joined;
  bool start = true;
  for (char c : latin) {
    if (c == ' ' && han) {
      if (split && !joined.empty()) {
        joined.push_back(' ');
        split = false;
        start = true;
      }
      continue;
    }
    if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    start = c == ' ' || c == '-' || (start && c == '\'');
    joined.push_back(c);
  }
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return joined;
}

}  // namespace

Converter::Converter() : icu_(std::make_unique<Icu>()) {}
Converter::~Converter() = default;

// Several characters are tried in their composed form, so e and U+0301 fit as é. After false,
// `bytes` may hold a part of the text and is of no use.
bool Converter::Fits(const char32_t* chars, std::size_t n, std::string* bytes) {
  bytes->clear();
  if (n == 1) {
    unsigned char b;
    if (Cp437Of(chars[0], &b) != Fit::kByte) return false;
    bytes->push_back(static_cast<char>(b));
    return true;
  }
  icu_->Load();
  if (!icu_->nfc) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString composed = icu_->nfc->normalize(FromChars(chars, n), status);
  return U_SUCCESS(status) && AllCp437(composed, bytes);
}

void Converter::Word(const std::u32string& word, NameMode mode, bool first, Piece& out) {
  std::u32string key = word;
  // Mode and `first` change the outcome, so they are part of the key, as one value past the last
  // Unicode character 0x10FFFF. Mode value 1 with `first` gives 0x110003.
  key.push_back(static_cast<char32_t>(0x110000 + static_cast<int>(mode) * 2 + (first ? 1 : 0)));
  auto it = words_.find(key);
  if (it == words_.end()) {
    // Emptied before the insertion, never after, so that `r` below refers to an entry that still
    // exists.
    if (words_.size() >= 4096) words_.clear();
    it = words_.emplace(std::move(key), TransliterateWord(word, mode, first)).first;
  }
  const WordResult& r = it->second;
  if (r.han) out.han = true;
  EmitWord(out, r.bytes, r.transliterated, r.replaced);
}

Converter::WordResult Converter::TransliterateWord(const std::u32string& word, NameMode mode, bool first) {
  WordResult r;
  bool cased = false;
  for (char32_t c : word) {
    if (c >= 0x80) ++r.transliterated;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED)) cased = true;
  }
  icu::Transliterator* t = icu_->For(Icu::ScriptOf(word, &r.han));
  icu::UnicodeString text = FromChars(word.data(), word.size());
  if (t) t->transliterate(text);
  std::string latin;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    icu_->AppendCp437(text.char32At(i), &latin, &r);
  if (mode != NameMode::kNone && !cased)
    latin = CapitalisedName(latin, r.han, r.han && mode == NameMode::kWhole && first);
  r.bytes = latin;
  return r;
}

void Converter::Cluster(const char32_t* chars, std::size_t n, Piece& out) {
  if (n == 1) {
    unsigned char b;
    switch (Cp437Of(chars[0], &b)) {
      case Fit::kByte:
        Emit(out, std::string_view(reinterpret_cast<const char*>(&b), 1), Change::kNone);
        return;
      case Fit::kBlank: Emit(out, " ", Change::kReplaced); return;
      case Fit::kNone: break;
    }
  } else {
    // A letter and its marks that code page 437 has as one character (e
    // and U+0301 as é) are no change at all.
    icu_->Load();
    if (icu_->nfc) {
      UErrorCode status = U_ZERO_ERROR;
      icu::UnicodeString composed = icu_->nfc->normalize(FromChars(chars, n), status);
      std::string bytes;
      if (U_SUCCESS(status) && AllCp437(composed, &bytes)) {
        for (char c : bytes) Emit(out, std::string_view(&c, 1), Change::kNone);
        return;
      }
    }
  }
  const Result& r = Transliterate(chars, n);
  Emit(out, r.bytes, r.change);
}

// Starts from "?" and improves on it if either way succeeds. A lone combining mark can end as no
// bytes at all and still count as transliterated. Results, including "?", are cached by the exact
// characters.
Converter::Result Converter::Transliterate(const char32_t* chars, std::size_t n) {
  std::u32string key(chars, n);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  icu_->Load();
  Result r{"?", Change::kReplaced};
  icu::UnicodeString text = FromChars(chars, n);
  std::string bytes;
  icu::UnicodeString latin = text;
  if (icu_->latin) icu_->latin->transliterate(latin);
  if (icu_->latin && !latin.isEmpty() && AllCp437(latin, &bytes)) {
    r = {bytes, Change::kTransliterated};
  } else if (icu_->nfd) {
    // What is left without marks and invisible format characters (a lone
    // combining mark, a zero-width joiner) when the transliterator gave up.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString parts = icu_->nfd->normalize(text, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; U_SUCCESS(status) && i < parts.length(); i = parts.moveIndex32(i, 1)) {
      UChar32 c = parts.char32At(i);
      if ((U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_CF_MASK)) == 0) bare.append(c);
    }
    if (U_SUCCESS(status) && AllCp437(bare, &bytes)) r = {bytes, Change::kTransliterated};
  }
  if (cache_.size() >= 4096) cache_.clear();
  return cache_.emplace(std::move(key), std::move(r)).first->second;
}

// Between calls at most one of two things is waiting: `cluster_`, the last character with its
// marks, or `hold_`, a word from its first letter that did not fit. What fitted before is already
// in `piece_`.
void ValueBuilder::Add(char32_t c) {
  // The CR has already given a space, so CR LF counts as one replaced character and not two.
  if (c == '\n' && afterCr_) {
    afterCr_ = false;
    return;
  }
  afterCr_ = c == '\r';
  if (!hold_.empty()) {
    if ((IsLetter(c) || IsMark(c)) && hold_.size() < kWordMax) {
      hold_.push_back(c);
      return;
    }
    EndWord();
  }
  if (pending_ > 0 && pending_ < kClusterMax && IsMark(c)) {
    cluster_[pending_++] = c;
    return;
  }
  Flush();
  if (!hold_.empty()) {  // the letter just flushed began a held word
    if (IsLetter(c) || IsMark(c)) {
      hold_.push_back(c);
      return;
    }
    EndWord();
  }
  if (IsControl(c)) {
    wordAt_ = kNoWord;
    Emit(piece_, " ", Change::kReplaced);
    return;
  }
  cluster_[0] = c;
  pending_ = 1;
}

// A faster way in for runs of ASCII. The bytes are copied without a test, so the text must contain
// no control characters and nothing from 0x80 up.
void ValueBuilder::PutAscii(std::string_view text) {
  if (piece_.more || text.empty()) return;
  Flush();
  afterCr_ = false;
  if (!hold_.empty()) {  // letters that go on with a held word
    std::size_t i = 0;
    while (i < text.size() && IsLetter(static_cast<unsigned char>(text[i])) && hold_.size() < kWordMax)
      hold_.push_back(static_cast<unsigned char>(text[i++]));
    text.remove_prefix(i);
    if (text.empty()) return;
    EndWord();
    if (piece_.more) return;
  }
  // All but the last go in now (as far as they fit); the last waits, as
  // any character does, for marks that may follow it.
  std::size_t now = text.size() - 1, room = piece_.more ? 0 : piece_.cap - piece_.bytes.size();
  std::size_t at = piece_.bytes.size();
  piece_.bytes.append(text.substr(0, std::min(now, room)));
  if (now > room || piece_.more) {
    piece_.more = true;
    return;
  }
  // The word the last of them stands in begins after the last non-letter.
  std::size_t i = now;
  while (i > 0 && IsLetter(static_cast<unsigned char>(text[i - 1]))) --i;
  // For "12 Ann" on an empty piece, "12 An" is stored and the search stops at 3, so the word
  // begins at 3. If the stored run is all letters, the word may have begun in an earlier call, and
  // its start is kept.
  if (i > 0)
    wordAt_ = i < now ? at + i : kNoWord;
  else if (wordAt_ == kNoWord && now > 0)
    wordAt_ = at;
  cluster_[0] = static_cast<unsigned char>(text.back());
  pending_ = 1;
}

// Writes out the waiting cluster. `wordAt_` ends up at the byte where the current word begins, or
// at kNoWord after a non-letter; EndWord needs it to take back the word's first letters.
void ValueBuilder::Flush() {
  if (pending_ == 0) return;
  const bool letter = IsLetter(cluster_[0]);
  if (pending_ == 1 && cluster_[0] < 0x7F) {
    if (!letter)
      wordAt_ = kNoWord;
    else if (wordAt_ == kNoWord)
      wordAt_ = piece_.bytes.size();
    if (!piece_.more && piece_.bytes.size() < piece_.cap) {
      piece_.bytes.push_back(static_cast<char>(cluster_[0]));
    } else {
      char b = static_cast<char>(cluster_[0]);
      Emit(piece_, std::string_view(&b, 1), Change::kNone);
    }
  } else if (letter) {
    if (wordAt_ == kNoWord) wordAt_ = piece_.bytes.size();
    std::string bytes;
    if (converter_.Fits(cluster_, pending_, &bytes))
      Emit(piece_, bytes, Change::kNone);
    else if (!piece_.more)
      hold_.assign(cluster_, pending_);
  } else {
    wordAt_ = kNoWord;
    converter_.Cluster(cluster_, pending_, piece_);
  }
  pending_ = 0;
}

// Takes back the word's letters already written, so that the whole word is converted together. For
// "Jiří", "Ji" has been stored and "ří" held; the stored part turns into characters again, the
// piece shrinks to where the word began, and "Jiri" goes in with 2 changes.
void ValueBuilder::EndWord() {
  if (hold_.empty()) return;
  std::u32string word;
  std::size_t from = std::min(wordAt_, piece_.bytes.size());
  for (std::size_t i = from; i < piece_.bytes.size(); ++i)
    word.push_back(cp437::ToUnicode(static_cast<unsigned char>(piece_.bytes[i])));
  word += hold_;
  hold_.clear();
  // No counts need undoing, since the bytes taken back were letters that fitted and were emitted
  // with Change::kNone.
  piece_.bytes.resize(from);
  piece_.more = false;
  converter_.Word(word, nameMode_, !hanSeen_, piece_);
  if (piece_.han) hanSeen_ = true;
  wordAt_ = kNoWord;
}

Piece ValueBuilder::Take() {
  Piece p;
  TakeInto(p);
  return p;
}

// Flush comes before EndWord because the waiting letter may be the one that starts the held word.
// The word offset and the Han flag belong to this value and must not reach the next.
void ValueBuilder::TakeInto(Piece& out) {
  Flush();
  EndWord();
  afterCr_ = false;
  wordAt_ = kNoWord;
  hanSeen_ = false;
  out.TakeFrom(piece_);
  piece_.cap = cap_;
}

void Decoder::Reset(const Charset& charset) {
  kind_ = charset.kind;
  cd_ = charset.cd;
  ascii_ = kind_ != Charset::kIconv;
  need_ = 0;
  utf8_.Reset();
  queued_ = taken_ = 0;
  // Puts the descriptor back in its initial shift state. Users of the same Charset share it, so an
  // earlier text may have left it elsewhere.
  if (cd_) ::iconv(static_cast<iconv_t>(cd_), nullptr, nullptr, nullptr, nullptr);
}

// Turns one byte into a character, kNeedMore or kInvalid. Further characters from the same byte
// wait in `queue_`, which a later call may empty, so they have to be taken before the next byte.
std::int32_t Decoder::Slow(unsigned char b) {
  switch (kind_) {
    case Charset::kCp437:
      // The control bytes are the controls they are in a text file, not
      // the pictures code page 437 shows for them.
      if (b < 0x20) return b;
      return static_cast<std::int32_t>(cp437::ToUnicode(b));
    case Charset::kCp1252: {
      // 0x80-0x9F; the five unassigned bytes stay the C1 controls.
      static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                             0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
      return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
    }
    case Charset::kIconv: return Iconv(b);
    case Charset::kUtf8: break;
  }
  const std::int32_t c = utf8_.Feed(b);
  if (c != Utf8Decoder::kCutShort) return c == Utf8Decoder::kInvalid ? kInvalid : c;
  // The character ends short; the byte that ended it begins anew (nothing
  // is pending now, so it is never cut short itself).
  queued_ = taken_ = 0;
  // 0xC3 asks for a second byte; if "A" comes instead, the result is kInvalid now and "A" waits in
  // the queue.
  const std::int32_t again = utf8_.Feed(b);
  if (again != Utf8Decoder::kNeedMore) queue_[queued_++] = again == Utf8Decoder::kInvalid ? kInvalid : again;
  return kInvalid;
}

// One byte more of a sequence in an iconv charset: the bytes are held until
// they make characters; a sequence iconv refuses gives kInvalid for its
// first byte, and the bytes after it are tried again.
std::int32_t Decoder::Iconv(unsigned char b) {
  queued_ = taken_ = 0;
  held_[need_++] = b;
  while (need_ > 0) {
    char out[4 * 8];
    char* in = reinterpret_cast<char*>(held_);
    std::size_t inLeft = static_cast<std::size_t>(need_), outLeft = sizeof out;
    char* to = out;
    std::size_t n = ::iconv(static_cast<iconv_t>(cd_), &in, &inLeft, &to, &outLeft);
    int err = n == static_cast<std::size_t>(-1) ? errno : 0;
    std::size_t used = static_cast<std::size_t>(need_) - inLeft;
    for (char* p = out; p + 4 <= to && queued_ < 8; p += 4) {
      std::uint32_t c = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8 |
                        static_cast<unsigned char>(p[2]) << 16 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
      queue_[queued_++] = c > 0x10FFFF ? 0xFFFD : static_cast<std::int32_t>(c);
    }
    std::memmove(held_, held_ + used, inLeft);
    need_ = static_cast<int>(inLeft);
    // EINVAL means the input stops inside a sequence, so the bytes stay held for the next call.
    // With the buffer full no byte could be added, so the sequence is handled as invalid below.
    if (err == EINVAL && need_ < static_cast<int>(sizeof held_)) break;  // the sequence goes on
    if (err == EILSEQ || err == EINVAL) {
      if (queued_ < 8) queue_[queued_++] = kInvalid;
      // Only the first byte is given up; of two refused bytes, the second is tried again by itself
      // and may still make a character after the kInvalid.
      std::memmove(held_, held_ + 1, static_cast<std::size_t>(need_ - 1));
      --need_;
      ::iconv(static_cast<iconv_t>(cd_), nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    if (err != 0 && err != E2BIG) break;
  }
  return Next();
}

// A name not listed gives kIconv, which does not mean that iconv knows it; that shows when
// Charsets::Named opens it.
Charset::Kind CharsetKindNamed(std::string_view name) {
  std::string n;
  for (char c : name) n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (n == "UTF-8" || n == "UTF8" || n == "US-ASCII" || n == "ASCII") return Charset::kUtf8;
  // ISO-8859-1 is read as Windows-1252, as browsers read it: its C1
  // controls never stand in a name, Windows-1252's letters and € do.
  if (n == "ISO-8859-1" || n == "ISO8859-1" || n == "ISO_8859-1" || n == "LATIN1" || n == "LATIN-1" ||
      n == "WINDOWS-1252" || n == "CP1252")
    return Charset::kCp1252;
  if (n == "IBM437" || n == "IBM-437" || n == "CP437" || n == "437") return Charset::kCp437;
  return Charset::kIconv;
}

Charsets::~Charsets() {
  for (auto& c : open_)
    if (c->cd) ::iconv_close(static_cast<iconv_t>(c->cd));
}

// Gives null for a name iconv does not know, and for a new name once 32 charsets are open. A
// pointer stays valid as more are opened, because the vector holds unique_ptrs and only those
// move. Failures are not stored, so they are tried again.
const Charset* Charsets::Named(std::string_view name) {
  std::string upper;
  for (char c : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  for (auto& c : open_)
    if (c->name == upper) return c.get();
  if (open_.size() >= 32) return nullptr;
  auto c = std::make_unique<Charset>();
  c->name = upper;
  c->kind = CharsetKindNamed(upper);
  if (c->kind == Charset::kIconv) {
    iconv_t cd = ::iconv_open("UTF-32LE", upper.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    c->cd = cd;
  }
  open_.push_back(std::move(c));
  return open_.back().get();
}

Values DefaultLabels() {
  Values v;
  for (int k = 0; k < kFields; ++k) v[k] = DefaultLabel(k + 1);
  return v;
}

Values MakeLabels(const std::array<const Piece*, kFields>& texts, Summary& summary) {
  Values labels;
  for (int k = 0; k < kFields; ++k) {
    const Piece* p = texts[k];
    if (!p) {
      labels[k] = DefaultLabel(k + 1);
      continue;
    }
    std::string_view t = p->bytes;
    std::size_t lead = t.find_first_not_of(' ');
    t.remove_prefix(lead == std::string_view::npos ? t.size() : lead);
    // The end of a cut text is not its real end, so spaces there are left.
    if (!p->more)
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    std::size_t keep;
    if (t.empty()) {
      labels[k] = DefaultLabel(k + 1);
      continue;
    } else if (!p->more && t.size() <= kLabelMax && t.back() == ':') {
      labels[k] = std::string(t);
      keep = t.size();
    } else {
      // One byte is reserved for the colon: a text of exactly kLabelMax bytes without one loses
      // its last byte and counts as shortened.
      keep = std::min(t.size(), kLabelMax - 1);
      labels[k] = std::string(t.substr(0, keep)) + ":";
      if (p->more || t.size() > keep) ++summary.labelsShortened;
    }
    std::size_t from = static_cast<std::size_t>(t.data() - p->bytes.data());
    for (std::size_t i = from; i < from + keep; ++i) {
      summary.transliterated += static_cast<long long>(p->transliteratedAt(i));
      summary.replaced += static_cast<long long>(p->replacedAt(i));
    }
  }
  // Of two equal labels the earlier stays and the later goes back to its default.
  for (int k = 1; k < kFields; ++k)
    for (int j = 0; j < k; ++j)
      if (labels[k] == labels[j]) {
        labels[k] = DefaultLabel(k + 1);
        break;
      }
  return labels;
}

}  // namespace orbdex::formats::detail
