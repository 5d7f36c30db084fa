// Which entries are addresses we may open, how they are written to be opened, and the
// line that says why the others are refused.
#include "playlist/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace sonavire::playlist {
namespace {

// Resolution drops the file name, so a relative entry such as live.mp3 lands under /pls/.
constexpr const char* kBase = "http://radio.example/pls/station.pls";

std::string Repeat(std::string_view unit, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// One entry as the playlist has it, and the URL expected when it is judged against kBase.
struct KeptCase {
  std::string written;
  std::string url;
};

// The scheme is lowered while host and path keep their case. A percent sign followed by two hex
// digits stays as an escape, and another one becomes %25, so x%2 turns into x%252. In the user
// part the last @ ends it and an earlier one becomes %40. The long case has kMaxUrlBytes / 3 - 10
// blanks of three bytes each once escaped; with the 21 bytes before them the URL ends at least 9
// bytes under the limit.
TEST(JudgeEntry, KeepsWebAddressesEscapingWhatAUrlMayNotHold) {
  const KeptCase cases[] = {
      {"http://h/a", "http://h/a"},
      {"HTTPS://H.example:8443/Live", "https://H.example:8443/Live"},
      {"hTtP://h", "http://h"},
      {"live.mp3", "http://radio.example/pls/live.mp3"},
      {"/my stream.mp3", "http://radio.example/my%20stream.mp3"},
      {"http://h/caf\xC3\xA9?q=\xC3\xA9#\xC3\xA9", "http://h/caf%C3%A9?q=%C3%A9#%C3%A9"},
      {"http://h/a\\b|c{d}^`<>\"", "http://h/a%5Cb%7Cc%7Bd%7D%5E%60%3C%3E%22"},
      {"http://h/100%25/50%/x%2", "http://h/100%25/50%25/x%252"},
      {"http://h/?a=1&b=2;c=[3]", "http://h/?a=1&b=2;c=[3]"},
      {"http://us er:p@ss@h/", "http://us%20er:p%40ss@h/"},
      {"http://[::1]:8000/x", "http://[::1]:8000/x"},
      {"http://h:/x", "http://h:/x"},
      {"http://xn--caf-dma.example/", "http://xn--caf-dma.example/"},
      {"http://h/a/./b/../c/..", "http://h/a/"},
      {"/" + std::string(kMaxUrlBytes / 3 - 10, ' '),
       "http://radio.example/" + Repeat("%20", kMaxUrlBytes / 3 - 10)},
      {"http://caf\xC3\xA9.example/", "http://caf\xC3\xA9.example/"},  // the network library converts it
  };
  for (const KeptCase& c : cases) {
    // A verdict fills one of its two strings: a kept entry has a URL and an empty refusal, a
    // refused one the reverse.
    const EntryVerdict verdict = JudgeEntry(kBase, c.written);
    EXPECT_EQ(verdict.url, c.url) << c.written;
    EXPECT_EQ(verdict.refusal, "") << c.written;
  }
}

// The base is part of the case because some refusals come from it, such as an empty base or one
// with a file scheme.
struct RefusedCase {
  std::string base;
  std::string written;
  std::string refusal;
};

TEST(JudgeEntry, AKeptUrlHasOneSpellingAndJudgingItAgainKeepsIt) {
  // Resolution keeps a base's own dot segments under a query-only reference; the URL to
  // open does not.
  const EntryVerdict verdict = JudgeEntry("http://h/a/../b;p?q", "?sid=2");
  EXPECT_EQ(verdict.url, "http://h/b;p?sid=2");
  // The other base must have no effect, since the kept URL is absolute.
  EXPECT_EQ(JudgeEntry("http://other/", verdict.url).url, verdict.url);
  const EntryVerdict escaped = JudgeEntry(kBase, "/a b/%zz/\xC3\xA9");
  // The stray percent sign in %zz was escaped to %25zz; a second pass must not make that %2525zz.
  EXPECT_EQ(JudgeEntry("http://other/", escaped.url).url, escaped.url);
}

TEST(JudgeEntry, RefusesOtherSchemesByNameAndWhatIsNoWebAddress) {
  const std::string not_web = " is not a web address.";
  const auto scheme = [](const std::string& entry, const std::string& name) {
    return "The playlist's entry " + entry + " uses " + name +
           ":, which Sonavire does not play (only http and https).";
  };
  const auto entry = [](const std::string& text) { return "The playlist's entry " + text; };
  const RefusedCase cases[] = {
      {kBase, "rtsp://host/x", scheme("rtsp://host/x", "rtsp")},
      {kBase, "MMS://host/x", scheme("MMS://host/x", "mms")},
      {kBase, "mmsh://host/x", scheme("mmsh://host/x", "mmsh")},
      {kBase, "icyx://host:8000/", scheme("icyx://host:8000/", "icyx")},
      {kBase, "file:///home/me/a.mp3", scheme("file:///home/me/a.mp3", "file")},
      {kBase, "ftp://h/a.mp3", scheme("ftp://h/a.mp3", "ftp")},
      {kBase, "javascript:alert(1)", scheme("javascript:alert(1)", "javascript")},
      {"file:///home/me/list.m3u", "a.mp3", scheme("a.mp3", "file")},
      {kBase, "C:\\Music\\a.mp3", entry("C:\\Music\\a.mp3") + not_web},
      {kBase, "http:stream", entry("http:stream") + not_web},
      {kBase, "http://", entry("http://") + not_web},
      {kBase, "http://:8000/", entry("http://:8000/") + not_web},
      {kBase, "http://user@/x", entry("http://user@/x") + not_web},
      {kBase, "http://h:99999/", entry("http://h:99999/") + not_web},
      {kBase, "http://h:80a/", entry("http://h:80a/") + not_web},
      {kBase, "http://a b/", entry("http://a b/") + not_web},
      {kBase, "http://a<b>/", entry("http://a<b>/") + not_web},
      {kBase, "http://[::1/", entry("http://[::1/") + not_web},
      {kBase, "http://[::1]x/", entry("http://[::1]x/") + not_web},
      {kBase, "http://[]/", entry("http://[]/") + not_web},
      {kBase,
       "http://h/a\x01"
       "b",
       entry("http://h/a?b") + not_web},
      {kBase, "http://h/a\x7F", entry("http://h/a?") + not_web},
      {"", "stream.mp3", entry("stream.mp3") + not_web},
      {"http://h/\x01/", "a.mp3", entry("a.mp3") + not_web},
      {kBase, "http://h/" + std::string(kMaxUrlBytes, 'a'),
       entry("http://h/" + std::string(191, 'a') + "...") + " is too long for a web address."},
      // Escaping makes it three times as long.
      {kBase, "/" + std::string(kMaxUrlBytes / 3, ' '),
       entry("/" + std::string(199, ' ') + "...") + " is too long for a web address."},
  };
  for (const RefusedCase& c : cases) {
    const EntryVerdict verdict = JudgeEntry(c.base, c.written);
    EXPECT_EQ(verdict.url, "") << c.written;
    EXPECT_EQ(verdict.refusal, c.refusal) << c.written;
  }
}

TEST(ShownEntry, CutsLongEntriesAtACharacterAndHidesControlBytes) {
  EXPECT_EQ(ShownEntry("rtsp://h/x"), "rtsp://h/x");
  // Each control byte becomes one question mark; the printable rest of the escape sequence stays.
  EXPECT_EQ(ShownEntry("a\nb\x1B[31m"), "a?b?[31m");
  // Exactly 200 bytes are shown uncut; the dots come on top of the 200, not out of them.
  EXPECT_EQ(ShownEntry(std::string(200, 'x')), std::string(200, 'x'));
  EXPECT_EQ(ShownEntry(std::string(201, 'x')), std::string(200, 'x') + "...");
  // "é" is two bytes; one that would be cut in two is left out whole.
  const std::string accents = std::string(199, 'x') + "\xC3\xA9" + "tail";
  // The two bytes of the accent are the 200th and 201st, so a cut at 200 would split it and the
  // text stops at 199.
  EXPECT_EQ(ShownEntry(accents), std::string(199, 'x') + "...");
}

}  // namespace
}  // namespace sonavire::playlist
