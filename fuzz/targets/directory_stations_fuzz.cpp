// Fuzz target for the station directory's answers: ReadStations over the JSON cursor.
//
// Input: [mode] [rest...]
//  - mode bit 0 set: rest is read as it stands; the result must keep the reader's
//    promises (every station has an http(s) address to play, ids and texts within their
//    rules and limits, an error and no stations, or stations and no error).
//  - otherwise rest describes a list: a writer builds its JSON (any spacing, escapes of
//    every kind, members in any order and repeated, values of the wrong type, numbers as
//    strings, elements that are no objects, nested members to pass over), and the
//    reader must give back exactly the stations a reference made from the stated rules
//    expects, and the count of elements left out.
//
// Each station is [member count] then, per member, [field] [kind] [length] [bytes...].

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "directory/station_reader.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using sonavire::directory::DirectoryStation;
using sonavire::directory::ReadStations;
using sonavire::directory::StationList;
using sonavire::fuzz::ByteReader;
namespace directory = sonavire::directory;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The reference rules, written from station.h's comments.
std::string RefText(std::string_view text, size_t limit) {
  std::string out;
  for (const char c : text) out += IsControl(static_cast<unsigned char>(c)) ? ' ' : c;
  size_t begin = 0, end = out.size();
  while (begin < end && out[begin] == ' ') ++begin;
  while (end > begin && out[end - 1] == ' ') --end;
  out = out.substr(begin, end - begin);
  if (out.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string RefUrl(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  const std::string url(text.substr(begin, end - begin));
  if (url.size() > directory::kMaxUrlBytes) return {};
  for (const char c : url)
    if (IsControl(static_cast<unsigned char>(c)) || c == ' ' || c == '<' || c == '>') return {};
  // Unicode's blanks that show as a space or break the line, as UTF-8.
  std::vector<std::string> blanks = {"\u00A0", "\u1680", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (const char last :
       {'\x80', '\x81', '\x82', '\x83', '\x84', '\x85', '\x86', '\x87', '\x88', '\x89', '\x8A'})
    blanks.push_back(std::string("\xE2\x80") + last);  // U+2000 to U+200A
  for (const std::string& blank : blanks)
    if (url.find(blank) != std::string::npos) return {};
  std::string lower;
  for (const char c : url) lower += Lower(c);
  for (const std::string scheme : {"http://", "https://"})
    if (lower.size() > scheme.size() && lower.compare(0, scheme.size(), scheme) == 0 &&
        url[scheme.size()] != '/')
      return url;
  return {};
}

bool RefUuid(std::string_view text) {
  if (text.empty() || text.size() > directory::kMaxUuidBytes) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

int32_t RefNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return 0;
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

// The writer of one JSON string holding bytes, escaped in the given style.
void WriteString(std::string& out, std::string_view bytes, uint8_t style) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto unicode = [&out](unsigned char c) {
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  out += '"';
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      if (style & 1)
        unicode(c);
      else
        (out += '\\') += ch;
    } else if (c == '/' && (style & 2)) {
      out += "\\/";
    } else if (c < 0x20) {
      const char* shortened = c == '\n'   ? "\\n"
                              : c == '\t' ? "\\t"
                              : c == '\r' ? "\\r"
                              : c == '\b' ? "\\b"
                              : c == '\f' ? "\\f"
                                          : nullptr;
      if (shortened && !(style & 1))
        out += shortened;
      else
        unicode(c);
    } else if (c < 0x80 && (style & 4)) {
      unicode(c);  // any ASCII character may come escaped
    } else {
      out += ch;  // 0x7F and bytes from 0x80 as they are
    }
  }
  out += '"';
}

std::string Blank(uint8_t style) {
  static constexpr std::string_view kBlanks[] = {"", " ", "\n", "\r\n\t ", "  "};
  return std::string(kBlanks[style % 5]);
}

enum Field : uint8_t {
  kUuid,
  kName,
  kUrl,
  kUrlResolved,
  kTags,
  kCountry,
  kCountryCode,
  kLanguage,
  kCodec,
  kBitrate,
  kVotes,
  kOther,
  kFieldCount
};
constexpr std::string_view kNames[] = {"stationuuid", "name",    "url",         "url_resolved",
                                       "tags",        "country", "countrycode", "language",
                                       "codec",       "bitrate", "votes",       "homepage"};

struct Built {
  std::string json;
  std::vector<DirectoryStation> expected;
  size_t left_out = 0;
};

// The member's value text of the input's bytes, for a URL with one of a few starts.
std::string ValueBytes(ByteReader& in, Field field) {
  const uint8_t length = in.Byte();
  std::string bytes(in.Text(length & 0x3F));
  if (length & 0x40) {  // long: just past the field's limit
    const size_t past = field == kUrl || field == kUrlResolved ? directory::kMaxUrlBytes + 8
                        : field == kTags                       ? directory::kMaxTagsBytes + 8
                                                               : directory::kMaxTextBytes + 8;
    const std::string unit = bytes.empty() ? std::string("x") : bytes;
    while (bytes.size() < past) bytes += unit;
  }
  if (field == kUrl || field == kUrlResolved) {
    static constexpr std::string_view kStarts[] = {"http://", "HTTPS://", "ftp://",
                                                   "",        " http://", "http:///"};
    bytes = std::string(kStarts[(length >> 7) + (in.Byte() % 3) * 2 % 6]) + bytes;
  }
  return bytes;
}

void WriteStation(ByteReader& in, Built& built, uint8_t spacing) {
  DirectoryStation station;
  std::string& out = built.json;
  out += '{' + Blank(spacing);
  const int members = in.Byte() % 14;
  for (int m = 0; m < members; ++m) {
    const auto field = static_cast<Field>(in.Byte() % kFieldCount);
    const uint8_t kind = in.Byte();
    if (m > 0) out += ',' + Blank(spacing >> 3);
    WriteString(out, kNames[field], kind >> 5);
    out += Blank(spacing >> 1) + ':' + Blank(spacing >> 2);
    const std::string bytes = ValueBytes(in, field);
    const bool number_field = field == kBitrate || field == kVotes;
    int32_t* number = field == kBitrate ? &station.bitrate : field == kVotes ? &station.votes : nullptr;
    switch (kind % 8) {
      case 0:  // a string
      case 1:
      case 2: {
        WriteString(out, bytes, kind >> 2);
        if (number_field) *number = RefNumber(bytes);
        break;
      }
      case 3: {  // a whole number from the bytes
        uint64_t value = 0;
        for (const char c : bytes.substr(0, 5)) value = value * 256 + static_cast<unsigned char>(c);
        out += std::to_string(value);
        if (number_field) *number = value > INT32_MAX ? 0 : static_cast<int32_t>(value);
        break;
      }
      case 4:  // numbers that are not whole or are negative
        out += (kind & 8) ? "-" + std::to_string(bytes.size()) : std::to_string(bytes.size()) + ".5e1";
        if (number_field) *number = 0;
        break;
      case 5:
        out += (kind & 8) ? "null" : "true";
        if (number_field) *number = 0;
        break;
      case 6:
      case 7: {  // nested values
        out += "[{\"a\":[1,\"";
        out += (kind & 8) ? "x" : "]";
        out += "\"]},false,{}]";
        if (number_field) *number = 0;
        break;
      }
    }
    const bool is_string = kind % 8 <= 2;
    switch (field) {
      case kUuid:
        station.uuid = is_string && RefUuid(bytes) ? bytes : std::string();
        break;
      case kName:
        station.name = is_string ? RefText(bytes, directory::kMaxTextBytes) : "";
        break;
      case kUrl:
        station.url = is_string ? RefUrl(bytes) : "";
        break;
      case kUrlResolved:
        station.url_resolved = is_string ? RefUrl(bytes) : "";
        break;
      case kTags:
        station.tags = is_string ? RefText(bytes, directory::kMaxTagsBytes) : "";
        break;
      case kCountry:
        station.country = is_string ? RefText(bytes, directory::kMaxTextBytes) : "";
        break;
      case kCountryCode:
        station.countrycode = is_string ? RefText(bytes, directory::kMaxTextBytes) : "";
        break;
      case kLanguage:
        station.language = is_string ? RefText(bytes, directory::kMaxTextBytes) : "";
        break;
      case kCodec:
        station.codec = is_string ? RefText(bytes, directory::kMaxTextBytes) : "";
        break;
      default:
        break;
    }
  }
  out += Blank(spacing >> 4) + '}';
  if (station.url.empty() && station.url_resolved.empty())
    ++built.left_out;
  else
    built.expected.push_back(std::move(station));
}

Built BuildList(ByteReader& in) {
  Built built;
  const uint8_t spacing = in.Byte();
  built.json = (spacing & 0x80 ? "\xEF\xBB\xBF" : "") + Blank(spacing) + "[";
  for (int element = 0; in.remaining() > 0 && element < 64; ++element) {
    if (element > 0) built.json += Blank(spacing >> 2) + ',' + Blank(spacing >> 1);
    const uint8_t what = in.Byte();
    if (what % 8 == 0) {  // an element that is no object
      static constexpr std::string_view kOthers[] = {"5",    "\"s\"", "null", "[{}]",
                                                     "-0.5", "true",  "[]",   "false"};
      built.json += kOthers[(what >> 3) % 8];
      ++built.left_out;
      continue;
    }
    WriteStation(in, built, what);
  }
  built.json += Blank(spacing >> 3) + "]" + Blank(spacing >> 4);
  return built;
}

void CheckPromises(const StationList& list) {
  FUZZ_CHECK(list.error.empty() || list.stations.empty());
  for (const DirectoryStation& s : list.stations) {
    FUZZ_CHECK(!s.PlayUrl().empty());
    FUZZ_CHECK(RefUrl(s.PlayUrl()) == s.PlayUrl());
    FUZZ_CHECK(s.url.empty() || RefUrl(s.url) == s.url);
    FUZZ_CHECK(s.uuid.empty() || RefUuid(s.uuid));
    for (const std::string* text : {&s.name, &s.country, &s.countrycode, &s.language, &s.codec}) {
      FUZZ_CHECK(text->size() <= directory::kMaxTextBytes);
      FUZZ_CHECK(RefText(*text, directory::kMaxTextBytes) == *text);
    }
    FUZZ_CHECK(RefText(s.tags, directory::kMaxTagsBytes) == s.tags);
    FUZZ_CHECK(s.bitrate >= 0 && s.votes >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in({data, size});
  const uint8_t mode = in.Byte();
  if (mode & 1) {
    const StationList list = ReadStations(ByteReader::AsText(in.Rest()));
    CheckPromises(list);
    return 0;
  }
  const Built built = BuildList(in);
  const StationList list = ReadStations(built.json);
  FUZZ_CHECK(list.error.empty());
  FUZZ_CHECK(list.left_out == built.left_out);
  FUZZ_CHECK(list.stations.size() == built.expected.size());
  for (size_t i = 0; i < list.stations.size(); ++i) FUZZ_CHECK(list.stations[i] == built.expected[i]);
  CheckPromises(list);
  return 0;
}
