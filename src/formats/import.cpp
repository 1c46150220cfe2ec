#include "formats/import.h"

#include <algorithm>
#include <cstdint>

#include "formats/readers.h"
#include "formats/text.h"

namespace orbdex::formats {

long long Summary::DroppedTotal() const {
  long long n = 0;
  for (const auto& [what, count] : dropped) n += count;
  return n;
}

bool Summary::Lossless() const {
  return valuesCut == 0 && transliterated == 0 && replaced == 0 && labelsShortened == 0 &&
         DroppedTotal() == 0;
}

std::string DefaultLabel(int field) {
  return std::string("Field") + (field < 10 ? " " : "") + std::to_string(field) + ":";
}

const Values& VCardLabels() {
  static const Values labels = {"Name:",   "Phone:", "Phone 2:", "E-mail:",  "E-mail 2:",
                                "Street:", "City:",  "Country:", "Company:", "Note:"};
  return labels;
}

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

void Context::Drop(std::string_view what, long long n) {
  constexpr std::size_t kNames = 48, kNameMax = 40;
  std::string name(what.substr(0, kNameMax));
  if (summary.dropped.size() >= kNames && !summary.dropped.count(name)) name = "other";
  summary.dropped[name] += n;
}

}  // namespace detail

ImportResult ReadRecords(ByteSource& source, const ReadOptions& options, RecordSink& sink) {
  detail::Input in(source);
  detail::Context cx(options, sink);
  ImportResult result;
  try {
    switch (options.format) {
      case Format::kCsv:
      case Format::kTsv: detail::ReadTable(in, cx); break;
      case Format::kJson: detail::ReadJson(in, cx); break;
      case Format::kVCard: detail::ReadVCards(in, cx); break;
    }
  } catch (const detail::MalformedInput& e) {
    result.errorLine = e.line;
    result.error = e.message;
  } catch (const detail::SinkStopped&) {
    result.stopped = true;
  }
  result.summary = cx.summary;
  return result;
}

std::string SummaryText(const Summary& s, bool written) {
  std::string t = std::to_string(s.records) + (s.records == 1 ? " record" : " records") +
                  (written ? " written\n" : " read, none written\n");
  auto line = [&t](long long n, const char* what) {
    if (n > 0) t += "  " + std::to_string(n) + " " + what + "\n";
  };
  line(s.valuesCut, s.valuesCut == 1 ? "value cut at 40 characters" : "values cut at 40 characters");
  line(s.transliterated, s.transliterated == 1 ? "character transliterated" : "characters transliterated");
  line(s.replaced, s.replaced == 1 ? "character replaced" : "characters replaced");
  line(s.labelsShortened, s.labelsShortened == 1 ? "label shortened" : "labels shortened");
  if (long long n = s.DroppedTotal(); n > 0) {
    t += "  " + std::to_string(n) + " dropped (";
    bool first = true;
    for (const auto& [what, count] : s.dropped) {
      t += first ? "" : ", ";
      first = false;
      t += what + ": " + std::to_string(count);
    }
    t += ")\n";
  }
  return t;
}

int ExitStatus(const Summary& summary, bool strict) {
  return strict && !summary.Lossless() ? 1 : 0;
}

std::optional<Converted> ConvertUtf8(std::string_view utf8) {
  detail::Converter converter;
  detail::ValueBuilder builder(converter, SIZE_MAX);
  detail::Decoder decoder;
  for (unsigned char b : utf8) {
    std::int32_t c = decoder.Feed(b);
    if (c == detail::Decoder::kInvalid) return std::nullopt;
    if (c >= 0) builder.Put(static_cast<char32_t>(c));
  }
  if (decoder.pending()) return std::nullopt;
  detail::Piece p = builder.Take();
  Converted out;
  out.bytes = std::move(p.bytes);
  for (std::size_t i = 0; i <= detail::kPieceCap; ++i) {
    out.transliterated += static_cast<long long>(p.transliterated[i]);
    out.replaced += static_cast<long long>(p.replaced[i]);
  }
  return out;
}

std::optional<std::string> SearchTextToCp437(std::string_view utf8) {
  std::optional<Converted> c = ConvertUtf8(utf8);
  if (!c) return std::nullopt;
  return std::move(c->bytes);
}

}  // namespace orbdex::formats
