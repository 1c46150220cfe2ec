#include "formats/convert.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "platform/cp437.h"

namespace orbdex::formats::detail {
namespace {

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

bool IsMark(char32_t c) {
  return c >= 0x300 && (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// The byte of a character that code page 437 has and a DataFile value can
// hold; bytes 13, 26 and 254 end lines, files and values.
enum class Fit { kByte, kBlank, kNone };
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

void Emit(Piece& p, std::string_view bytes, Change change) {
  if (change != Change::kNone) {
    std::size_t at = std::min(p.bytes.size(), kPieceCap);
    ++(change == Change::kTransliterated ? p.transliterated : p.replaced)[at];
    p.counted = true;
  }
  if (p.more || bytes.empty()) return;
  std::size_t room = p.cap - p.bytes.size();
  if (bytes.size() > room) {
    p.bytes.append(bytes.substr(0, room));
    p.more = true;
  } else {
    p.bytes.append(bytes);
  }
}

void Join(Piece& into, const Piece& part, std::string_view separator) {
  if (!part.empty() && !into.empty()) Emit(into, separator, Change::kNone);
  if (part.counted) {
    std::size_t offset = into.bytes.size();
    for (std::size_t i = 0; i <= kPieceCap; ++i) {
      std::size_t to = std::min(offset + i, kPieceCap);
      into.transliterated[to] += part.transliterated[i];
      into.replaced[to] += part.replaced[i];
    }
    into.counted = true;
  }
  Emit(into, part.bytes, Change::kNone);
  if (part.more) into.more = true;
}

bool StripPrefix(Piece& p, std::string_view prefix) {
  if (p.bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(p.bytes[i])) != prefix[i]) return false;
  std::size_t n = prefix.size();
  p.bytes.erase(0, n);
  for (std::size_t i = 0; p.counted && i <= kPieceCap; ++i) {
    std::size_t to = i < n ? 0 : i - n;
    if (to == i) continue;
    p.transliterated[to] += p.transliterated[i];
    p.replaced[to] += p.replaced[i];
    p.transliterated[i] = p.replaced[i] = 0;
  }
  return true;
}

Field FinishField(const Piece& p, std::size_t max) {
  Field f;
  std::size_t len = std::min(p.bytes.size(), max);
  f.bytes = p.bytes.substr(0, len);
  f.cut = p.more || p.bytes.size() > max;
  std::size_t last = f.cut ? len : len + 1;  // a cut value loses what stands at `len`
  for (std::size_t i = 0; p.counted && i < last && i <= kPieceCap; ++i) {
    f.transliterated += static_cast<long long>(p.transliterated[i]);
    f.replaced += static_cast<long long>(p.replaced[i]);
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
  if (p.counted) {
    out = Count(FinishField(p), s);
    return;
  }
  // Nothing converted: only a cut to count.
  out.assign(p.bytes, 0, std::min(p.bytes.size(), kValueMax));
  if (p.more || p.bytes.size() > kValueMax) ++s.valuesCut;
}

struct Converter::Icu {
  bool tried = false;
  std::unique_ptr<icu::Transliterator> latin;  // null when ICU has no data for it
  const icu::Normalizer2* nfc = nullptr;
  const icu::Normalizer2* nfd = nullptr;

  void Load() {
    if (tried) return;
    tried = true;
    UErrorCode status = U_ZERO_ERROR;
    latin.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) latin.reset();
    status = U_ZERO_ERROR;
    nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) nfc = nullptr;
    status = U_ZERO_ERROR;
    nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd = nullptr;
  }
};

Converter::Converter() : icu_(std::make_unique<Icu>()) {}
Converter::~Converter() = default;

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

void ValueBuilder::Add(char32_t c) {
  if (c == '\n' && afterCr_) {
    afterCr_ = false;
    return;
  }
  afterCr_ = c == '\r';
  if (pending_ > 0 && pending_ < kClusterMax && IsMark(c)) {
    cluster_[pending_++] = c;
    return;
  }
  Flush();
  if (IsControl(c)) {
    Emit(piece_, " ", Change::kReplaced);
    return;
  }
  cluster_[0] = c;
  pending_ = 1;
}

void ValueBuilder::PutAscii(std::string_view text) {
  if (piece_.more || text.empty()) return;
  Flush();
  afterCr_ = false;
  // All but the last go in now (as far as they fit); the last waits, as
  // any character does, for marks that may follow it.
  std::size_t now = text.size() - 1, room = piece_.more ? 0 : piece_.cap - piece_.bytes.size();
  piece_.bytes.append(text.substr(0, std::min(now, room)));
  if (now > room || piece_.more) {
    piece_.more = true;
    return;
  }
  cluster_[0] = static_cast<unsigned char>(text.back());
  pending_ = 1;
}

void ValueBuilder::Flush() {
  if (pending_ == 0) return;
  if (pending_ == 1 && cluster_[0] < 0x7F) {
    if (!piece_.more && piece_.bytes.size() < piece_.cap) {
      piece_.bytes.push_back(static_cast<char>(cluster_[0]));
    } else {
      char b = static_cast<char>(cluster_[0]);
      Emit(piece_, std::string_view(&b, 1), Change::kNone);
    }
  } else {
    converter_.Cluster(cluster_, pending_, piece_);
  }
  pending_ = 0;
}

Piece ValueBuilder::Take() {
  Piece p;
  TakeInto(p);
  return p;
}

void ValueBuilder::TakeInto(Piece& out) {
  Flush();
  afterCr_ = false;
  // The bytes change places (each keeps its room); the counters are copied
  // only when there are any.
  out.bytes.swap(piece_.bytes);
  out.more = piece_.more;
  out.cap = piece_.cap;
  if (piece_.counted || out.counted) {
    out.transliterated = piece_.transliterated;
    out.replaced = piece_.replaced;
    out.counted = piece_.counted;
  }
  piece_.Clear();
  piece_.cap = cap_;
}

std::int32_t Decoder::Slow(unsigned char b) {
  switch (charset_) {
    case Charset::kCp437:
      // The control bytes are the controls they are in a text file, not
      // the pictures code page 437 shows for them.
      if (b < 0x20) return b;
      return static_cast<std::int32_t>(cp437::ToUnicode(b));
    case Charset::kLatin1: return b;
    case Charset::kCp1252: {
      // 0x80-0x9F; the five unassigned bytes stay the C1 controls.
      static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                             0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
      return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
    }
    case Charset::kUnknown: return b < 0x80 ? b : 0xFFFD;
    case Charset::kUtf8: break;
  }
  if (need_ == 0) {
    if (b < 0x80) return b;
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1, cp_ = b & 0x1F, min_ = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2, cp_ = b & 0x0F, min_ = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3, cp_ = b & 0x07, min_ = 0x10000;
    } else {
      return kInvalid;
    }
    return kNeedMore;
  }
  if ((b & 0xC0) != 0x80) {
    need_ = 0;
    return kInvalid;
  }
  cp_ = (cp_ << 6) | (b & 0x3F);
  if (--need_ > 0) return kNeedMore;
  if (cp_ < min_ || (cp_ >= 0xD800 && cp_ <= 0xDFFF) || cp_ > 0x10FFFF) return kInvalid;
  return static_cast<std::int32_t>(cp_);
}

Charset CharsetNamed(std::string_view name) {
  std::string n;
  for (char c : name) n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (n == "UTF-8" || n == "UTF8" || n == "US-ASCII" || n == "ASCII") return Charset::kUtf8;
  if (n == "ISO-8859-1" || n == "ISO8859-1" || n == "ISO_8859-1" || n == "LATIN1" || n == "LATIN-1")
    return Charset::kLatin1;
  if (n == "WINDOWS-1252" || n == "CP1252") return Charset::kCp1252;
  if (n == "IBM437" || n == "IBM-437" || n == "CP437" || n == "437") return Charset::kCp437;
  return Charset::kUnknown;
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
      keep = std::min(t.size(), kLabelMax - 1);
      labels[k] = std::string(t.substr(0, keep)) + ":";
      if (p->more || t.size() > keep) ++summary.labelsShortened;
    }
    std::size_t from = static_cast<std::size_t>(t.data() - p->bytes.data());
    for (std::size_t i = from; i < from + keep; ++i) {
      summary.transliterated += static_cast<long long>(p->transliterated[i]);
      summary.replaced += static_cast<long long>(p->replaced[i]);
    }
  }
  for (int k = 1; k < kFields; ++k)
    for (int j = 0; j < k; ++j)
      if (labels[k] == labels[j]) {
        labels[k] = DefaultLabel(k + 1);
        break;
      }
  return labels;
}

}  // namespace orbdex::formats::detail
