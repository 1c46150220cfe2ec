/*
 * Drives one import from raw bytes to a result, and turns the tallies gathered on the way into
 * text and an exit status. ReadRecords settles the character encoding first, puts a transcoding
 * layer between source and reader where one is needed, then hands control to the reader for the
 * chosen format. That reader gets the sink and the shared summary through a Context, whose Drop,
 * NoPlace and LeftOut record what did not make it into a record. Malformed input and a stopping
 * sink come back as exceptions, which end up as fields of the ImportResult. ConvertUtf8 uses the
 * same conversion classes for a single text, outside any import.
 */
#include "formats/import.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "formats/readers.h"
#include "platform/shown.h"
#include "formats/text.h"
#include "formats/transcode.h"

namespace orbdex::formats {

long long Summary::DroppedTotal() const {
  long long n = 0;
  for (const auto& [what, count] : dropped) n += count;
  return n;
}

bool Summary::Lossless() const {
  return valuesCut == 0 && transliterated == 0 && replaced == 0 && invalid == 0 && labelsShortened == 0 &&
         DroppedTotal() == 0 && itemsLeftOut == 0;
}

// iconv_open reports failure as the value -1 cast to iconv_t, not as null. The descriptor is
// opened only as a test, so it is closed again at once.
bool CharsetKnown(const std::string& name) {
  iconv_t cd = ::iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

// The blank before a one-digit number keeps the labels for fields 1 to 10 at eight characters
// each.
std::string DefaultLabel(int field) {
  return std::string("Field") + (field < 10 ? " " : "") + std::to_string(field) + ":";
}

const Values& VCardLabels() {
  static const Values labels = {"Name:",   "Phone:", "Phone 2:", "E-mail:",  "E-mail 2:",
                                "Street:", "City:",  "Country:", "Company:", "Note:"};
  return labels;
}

// With no separator left, find gives npos and min turns it into the rest of the line; the second
// min keeps remove_prefix within the line. "A", separator, "B" gives "A", "B" and eight empty
// values, and anything after a tenth separator is ignored.
bool RecordSink::RecordLine(std::string_view line) {
  Values values;
  for (std::string& value : values) {
    std::size_t end = std::min(line.find(kSeparatorByte), line.size());
    value = line.substr(0, end);
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return Record(values);
}

namespace detail {

namespace {

void Count(std::map<std::string, long long>& into, std::string_view what, long long n) {
  constexpr std::size_t kNames = 48, kNameMax = 40;
  // A name the input gives (a column's header, a property or an attribute)
  // goes into the summary: cut where a character begins, and escaped.
  std::size_t cut = std::min(what.size(), kNameMax);
  // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut steps back until it stands
  // before a first byte. If a two-byte character fills bytes 39 and 40, the cut moves from 40 to
  // 39.
  if (cut < what.size())
    while (cut > 0 && (static_cast<unsigned char>(what[cut]) & 0xC0) == 0x80) --cut;
  std::string name = Shown(what.substr(0, cut));
  // Input can hold any number of different names, so once 48 are listed a new one is added under
  // "other". Names already listed keep their own count, and the total stays exact.
  if (into.size() >= kNames && !into.count(name)) name = "other";
  into[name] += n;
}

}  // namespace

void Context::Drop(std::string_view what, long long n) {
  Count(summary.dropped, what, n);
}

void Context::NoPlace(std::string_view what, long long n) {
  Count(summary.noPlace, what, n);
}

void Context::LeftOut(std::string_view item, const Piece& value, std::string_view where) {
  // Counted before the limit on notes is checked, so the total stays right when no further note is
  // stored.
  ++summary.itemsLeftOut;
  constexpr std::size_t kNotes = 20;
  if (summary.leftOutNotes.size() >= kNotes) return;
  std::string text = ShownCp437(value.bytes);
  if (value.more) text += "...";
  std::string note = "record " + std::to_string(summary.records + 1);
  if (!where.empty()) note += " (" + std::string(where) + ")";
  note += ": " + std::string(item) + " " + text;
  summary.leftOutNotes.push_back(std::move(note));
}

}  // namespace detail

ImportResult ReadRecords(ByteSource& source, const ReadOptions& options, RecordSink& sink) {
  ImportResult result;
  // UTF-16 and UTF-32 are known by their first bytes whatever the options
  // say; any other charset but the few read byte by byte is turned into
  // UTF-8 on the way in, except in a vCard, whose CHARSET parameters name
  // the bytes of each value.
  detail::PeekSource peek(source, 4096);
  detail::Detected unicode = detail::DetectUnicode(peek.head());
  ReadOptions o = options;
  std::string transcode;
  // A detected Unicode encoding is taken before the caller's charset is even looked up, so an
  // unknown charset name is no error in that case.
  if (!unicode.charset.empty()) {
    transcode = unicode.charset;
    peek.Skip(unicode.bomLength);
  } else if (o.encoding == Encoding::kOther) {
    if (!CharsetKnown(o.charset)) {
      result.errorLine = 1;
      result.error = "the charset '" + Shown(o.charset) + "' is not one iconv knows";
      return result;
    }
    // Charsets with a decoder of their own skip iconv. For a vCard in an ASCII-compatible charset
    // neither branch applies: the encoding stays kOther and the bytes reach the reader unchanged.
    if (detail::CharsetKindNamed(o.charset) == detail::Charset::kCp437)
      o.encoding = Encoding::kCp437;
    else if (detail::CharsetKindNamed(o.charset) == detail::Charset::kUtf8)
      o.encoding = Encoding::kUtf8;
    else if (o.format != Format::kVCard || !detail::AsciiCompatible(o.charset))
      transcode = o.charset;
  }
  // From here on the reader sees the transcoder's output, which is UTF-8; keeping the caller's
  // encoding would decode the text a second time.
  if (!transcode.empty()) o.encoding = Encoding::kUtf8;
  std::unique_ptr<detail::TranscodingSource> transcoded;
  if (!transcode.empty()) transcoded = std::make_unique<detail::TranscodingSource>(peek, transcode);
  detail::Input in(transcoded ? static_cast<ByteSource&>(*transcoded) : peek);
  detail::Context cx(o, sink);
  cx.transcodedFrom = transcode;
  if (!transcode.empty()) cx.invalidMessage = "a byte sequence that is no " + Shown(transcode) + " character";
  switch (o.encoding) {
    case Encoding::kCp437: cx.charset.kind = detail::Charset::kCp437; break;
    case Encoding::kWindows1252: cx.charset.kind = detail::Charset::kCp1252; break;
    case Encoding::kOther:
      // The copy shares the iconv descriptor that cx.charsets owns, so it must not be used after
      // cx is gone.
      if (const detail::Charset* c = cx.charsets.Named(o.charset)) cx.charset = *c;
      break;
    case Encoding::kUtf8: break;
  }
  try {
    switch (o.format) {
      case Format::kCsv:
      case Format::kTsv: detail::ReadTable(in, cx); break;
      case Format::kJson: detail::ReadJson(in, cx); break;
      case Format::kVCard: detail::ReadVCards(in, cx); break;
      case Format::kLdif: detail::ReadLdif(in, cx); break;
    }
  } catch (const detail::MalformedInput& e) {
    result.errorLine = e.line;
    result.error = e.message;
  } catch (const detail::SinkStopped&) {
    result.stopped = true;
  }
  // The summary is copied after a malformed input or a stop too, and then holds what was counted
  // up to that point.
  result.summary = cx.summary;
  return result;
}

std::string SummaryText(const Summary& s, bool written) {
  std::string t = std::to_string(s.records) + (s.records == 1 ? " record" : " records") +
                  (written ? " written\n" : " read, none written\n");
  if (!s.reading.empty()) {
    t += "  read as " + s.reading;
    // A table of the user's own that happens to name a phone or e-mail
    // column is read whole by position on asking.
    if (s.reading.rfind("a contact list", 0) == 0 && s.DroppedTotal() > 0)
      t += "; --no-contacts reads by position";
    t += "\n";
  }
  auto line = [&t](long long n, const char* what) {
    if (n > 0) t += "  " + std::to_string(n) + " " + what + "\n";
  };
  line(s.valuesCut, s.valuesCut == 1 ? "value cut at 40 characters" : "values cut at 40 characters");
  line(s.transliterated, s.transliterated == 1 ? "character transliterated" : "characters transliterated");
  line(s.replaced, s.replaced == 1 ? "character replaced" : "characters replaced");
  line(s.invalid,
       s.invalid == 1 ? "invalid byte sequence written as \"?\"" : "invalid byte sequences written as \"?\"");
  line(s.labelsShortened, s.labelsShortened == 1 ? "label shortened" : "labels shortened");
  if (s.itemsLeftOut > 0) {
    t += "  " + std::to_string(s.itemsLeftOut) +
         (s.itemsLeftOut == 1 ? " address or number" : " addresses or numbers") +
         " left out, too long to keep whole:\n";
    for (const std::string& note : s.leftOutNotes) t += "    " + note + "\n";
    // The notes are capped while the count is not: 23 items left out with 20 notes end in "and 3
    // more".
    if (s.itemsLeftOut > static_cast<long long>(s.leftOutNotes.size()))
      t += "    and " + std::to_string(s.itemsLeftOut - static_cast<long long>(s.leftOutNotes.size())) +
           " more\n";
  }
  auto list = [&t](const std::map<std::string, long long>& m) {
    bool first = true;
    for (const auto& [what, count] : m) {
      t += first ? "" : ", ";
      first = false;
      t += what + ": " + std::to_string(count);
    }
  };
  if (long long n = s.DroppedTotal(); n > 0) {
    t += "  " + std::to_string(n) + " dropped (";
    list(s.dropped);
    t += ")\n";
  }
  if (!s.noPlace.empty()) {
    t += "  not kept, as a DataFile has no place for them (no loss): ";
    list(s.noPlace);
    t += "\n";
  }
  return t;
}

int ExitStatus(const Summary& summary, bool strict) {
  return strict && !summary.Lossless() ? 1 : 0;
}

std::optional<Converted> ConvertUtf8(std::string_view utf8) {
  detail::Converter converter;
  // SIZE_MAX as the cap keeps the whole text, where a record's value would stop after a few bytes
  // more than 40.
  detail::ValueBuilder builder(converter, SIZE_MAX);
  detail::Decoder decoder;
  for (unsigned char b : utf8) {
    std::int32_t c = decoder.Feed(b);
    if (c == detail::Decoder::kInvalid) return std::nullopt;
    // kNeedMore is negative as well, so bytes inside an unfinished sequence put nothing into the
    // builder.
    if (c >= 0) builder.Put(static_cast<char32_t>(c));
  }
  // A text that ends in the middle of a character is refused like one with an invalid byte.
  if (decoder.pending()) return std::nullopt;
  detail::Piece p = builder.Take();
  Converted out;
  out.bytes = std::move(p.bytes);
  // The counters lie in arrays apart from the bytes, so they can still be read after the move.
  // They have kPieceCap + 1 slots, hence the inclusive bound.
  for (std::size_t i = 0; i <= detail::kPieceCap; ++i) {
    out.transliterated += static_cast<long long>(p.transliteratedAt(i));
    out.replaced += static_cast<long long>(p.replacedAt(i));
  }
  return out;
}

std::optional<std::string> SearchTextToCp437(std::string_view utf8) {
  std::optional<Converted> c = ConvertUtf8(utf8);
  if (!c) return std::nullopt;
  return std::move(c->bytes);
}

}  // namespace orbdex::formats
