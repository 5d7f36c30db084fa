/*
 * Turns entries into lines of the history file and back. FormatLine joins the formatted time and
 * three escaped fields with tabs; ParseLine splits at the tabs and hands each piece to the
 * matching strict reader. Both directions must change together: the readers refuse any spelling
 * the writers would not produce, which is what makes a line that was read format back to identical
 * bytes.
 */
#include "history/line_format.h"

#include <algorithm>
#include <chrono>

namespace sonavire::history {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int64_t kSecondsPerDay = 86400;
// The widest offset that two digits of hours and two of minutes are allowed to show here;
// ParseLocalTime accepts the same range.
constexpr int32_t kLongestOffset = 23 * 3600 + 59 * 60;  // +23:59
constexpr char kHexDigits[] = "0123456789abcdef";

// The first and last second of local time that four-digit years can name.
const int64_t kFirstLocal =
    sys_days(year_month_day(std::chrono::year(0), std::chrono::January, std::chrono::day(1)))
        .time_since_epoch()
        .count() *
    kSecondsPerDay;
// The day after 9999-12-31 begins at (day count + 1) * 86400, and one second less is 23:59:59 on
// the last day.
const int64_t kLastLocal =
    (sys_days(year_month_day(std::chrono::year(9999), std::chrono::December, std::chrono::day(31)))
         .time_since_epoch()
         .count() +
     1) *
        kSecondsPerDay -
    1;

// Rounds down where plain division rounds toward zero, which matters before 1970: for -1 second,
// -1 / 86400 is 0, but the result here is -1, so the time falls at second 86399 of 1969-12-31. b
// must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Fills the digits from the right, padding with zeros: 5 with width 2 gives "05". value must not
// be negative, and width must be at most 8, the size of the buffer.
void AppendDigits(std::string& out, int value, int width) {
  char digits[8];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<size_t>(width));
}

// The width digits at text[at...] as a number; -1 when one is not a digit.
int ReadDigits(std::string_view text, size_t at, int width) {
  // There is no bounds check here: text must reach at + width, which ParseLocalTime ensures by
  // checking the length first.
  int value = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[at + static_cast<size_t>(i)];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not what EscapeField writes
}

// Tab, LF and CR are left out because they have letter escapes, so a byte has exactly one written
// form. The byte is taken unsigned so that UTF-8 bytes from 0x80 up do not compare as negative and
// get escaped.
bool NeedsHexEscape(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

}  // namespace

std::string FormatLocalTime(const LocalTime& time) {
  int32_t offset = std::clamp(time.utc_offset_seconds, -kLongestOffset, kLongestOffset);
  // Integer division drops the odd seconds toward zero: 5430 becomes 5400 (+01:30) and -90 becomes
  // -60 (-00:01). The rounded offset is also the one added below, so the local time and the offset
  // written after it agree.
  offset = offset / 60 * 60;
  int64_t local = time.unix_seconds;
  // Clamped before adding, so the sum cannot overflow.
  local = std::clamp<int64_t>(local, kFirstLocal - kLongestOffset, kLastLocal + kLongestOffset) + offset;
  // The first clamp leaves a margin of one longest offset on both sides, so the sum can still lie
  // outside the four-digit years; this second clamp brings it in.
  local = std::clamp(local, kFirstLocal, kLastLocal);
  const int64_t day_number = FloorDiv(local, kSecondsPerDay);
  // Between 0 and 86399 even for negative times, since day_number was rounded down; the hour,
  // minute and second below rely on that.
  const int64_t second_of_day = local - day_number * kSecondsPerDay;
  const year_month_day date{sys_days(days(day_number))};

  std::string text;
  text.reserve(25);
  AppendDigits(text, static_cast<int>(date.year()), 4);
  text += '-';
  AppendDigits(text, static_cast<int>(static_cast<unsigned>(date.month())), 2);
  text += '-';
  AppendDigits(text, static_cast<int>(static_cast<unsigned>(date.day())), 2);
  text += 'T';
  AppendDigits(text, static_cast<int>(second_of_day / 3600), 2);
  text += ':';
  AppendDigits(text, static_cast<int>(second_of_day / 60 % 60), 2);
  text += ':';
  AppendDigits(text, static_cast<int>(second_of_day % 60), 2);
  // The sign comes from the rounded offset, so -30 seconds, rounded to 0, is written "+00:00" and
  // not "-00:00", which ParseLocalTime refuses.
  text += offset < 0 ? '-' : '+';
  const int32_t magnitude = offset < 0 ? -offset : offset;
  AppendDigits(text, magnitude / 3600, 2);
  text += ':';
  AppendDigits(text, magnitude / 60 % 60, 2);
  return text;
}

// Length and separators are checked first, which makes the fixed positions read afterwards valid.
// The fields are then range-checked and put together as a UTC time plus its offset.
std::optional<LocalTime> ParseLocalTime(std::string_view text) {
  // 0123456789012345678901234
  // 2024-05-01T14:03:22+02:00
  if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || (text[19] != '+' && text[19] != '-') || text[22] != ':')
    return std::nullopt;
  const int year = ReadDigits(text, 0, 4);
  const int month = ReadDigits(text, 5, 2);
  const int day = ReadDigits(text, 8, 2);
  const int hour = ReadDigits(text, 11, 2);
  const int minute = ReadDigits(text, 14, 2);
  const int second = ReadDigits(text, 17, 2);
  const int offset_hours = ReadDigits(text, 20, 2);
  const int offset_minutes = ReadDigits(text, 23, 2);
  // -1 from ReadDigits fails these tests too. Only the lower bounds of month and day are checked
  // here, as their upper bounds depend on the calendar.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || offset_hours < 0 || offset_hours > 23 || offset_minutes < 0 || offset_minutes > 59)
    return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Refuses month 0 or 13 and days the month does not have, such as February 30. It must come
  // before the conversion to sys_days below.
  if (!date.ok()) return std::nullopt;
  const int32_t magnitude = offset_hours * 3600 + offset_minutes * 60;
  if (text[19] == '-' && magnitude == 0) return std::nullopt;  // FormatLocalTime writes "+00:00"
  const int32_t offset = text[19] == '-' ? -magnitude : magnitude;
  const int64_t local =
      sys_days(date).time_since_epoch().count() * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // The text shows local time, so the offset is taken off to get UTC: 14:03:22+02:00 is 12:03:22
  // UTC.
  return LocalTime{local - offset, offset};
}

std::string EscapeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // For example, byte 0x1B becomes the four characters \x1b, high half first.
        if (NeedsHexEscape(byte)) {
          out += "\\x";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::optional<std::string> UnescapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      const auto byte = static_cast<unsigned char>(c);
      // EscapeField never leaves these bytes raw, so finding one means the text did not come from
      // it. This also catches a surplus tab left in the last field by ParseLine.
      if (NeedsHexEscape(byte) || c == '\t' || c == '\n' || c == '\r') return std::nullopt;
      out += c;
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the text escapes
    // nothing.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x': {
        // i stands on the 'x', so the rest must hold at least three characters: the 'x' and two
        // digits.
        if (text.size() - i < 3) return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (!NeedsHexEscape(byte)) return std::nullopt;  // written as itself or a letter escape
        out += static_cast<char>(byte);
        // Skips the two digits; the loop's own step then passes the last character of the escape.
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::string FormatLine(const Entry& entry) {
  std::string line = FormatLocalTime(entry.started);
  line += '\t';
  line += EscapeField(entry.station_name);
  line += '\t';
  line += EscapeField(entry.station_url);
  line += '\t';
  line += EscapeField(entry.title);
  line += '\n';
  return line;
}

std::optional<Entry> ParseLine(std::string_view line) {
  // Checked before any splitting or copying, so an overlong line costs no more than this test.
  if (line.size() > kMaxLineBytes) return std::nullopt;
  std::string_view fields[4];
  for (int n = 0; n < 3; ++n) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    fields[n] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[3] = line;  // a fifth tab makes the title unreadable below
  Entry entry;
  const std::optional<LocalTime> started = ParseLocalTime(fields[0]);
  std::optional<std::string> name = UnescapeField(fields[1]);
  std::optional<std::string> url = UnescapeField(fields[2]);
  std::optional<std::string> title = UnescapeField(fields[3]);
  // One unreadable field discards the whole line; no partly filled entry is given out.
  if (!started || !name || !url || !title) return std::nullopt;
  entry.started = *started;
  entry.station_name = std::move(*name);
  entry.station_url = std::move(*url);
  entry.title = std::move(*title);
  return entry;
}

}  // namespace sonavire::history
