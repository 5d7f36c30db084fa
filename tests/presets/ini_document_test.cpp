/*
 * Pins down the INI text model: parsing keeps every byte, lookups follow fixed rules, and setting
 * a value rewrites or adds as few lines as possible. Most tests are tables that parse a text,
 * perhaps set a value, and compare the serialized bytes or the value found. The later tests close
 * the loop by parsing the written text again, so the rules for writing and for reading must agree
 * on quotes, blanks and line breaks.
 */
#include "presets/ini_document.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sonavire {
namespace {

using namespace std::string_literals;

TEST(IniDocument, GivesBackAnyTextItDidNotChange) {
  // The fixed seed makes the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20240601);
  std::string random_bytes;
  for (int i = 0; i < 20000; ++i) random_bytes += static_cast<char>(random() & 0xFF);
  std::string ini_ish;
  // The suffix on the last piece matters: a plain "\0" would convert to an empty string and no NUL
  // would get into the text.
  const std::string pieces[] = {"[", "]", "=", "\"", " ", "\t", "\r", "\n", ";", "#", "a", "K", "\0"s};
  for (int i = 0; i < 20000; ++i) ini_ish += pieces[random() % std::size(pieces)];

  const std::string texts[] = {
      "",
      "\n",
      "\r\n\r\n\n\r",
      "no newline at end",
      "[s]\r\nk=v\r\n",
      "[s]\rk=v\rj=w",
      "[s]\nk=v\r\nj=w\rl=x",
      "\xEF\xBB\xBF[s]\nk=v\n",
      "\xEF\xBB\xBF",
      "\xEF\xBB[s]\n",
      "x\0y\n[s\0]\nk\0=\0v\n"s,
      "[unclosed\n=no key\n  ; comment\n# other\nno equals\n]\n[]\n[ a ] tail\n",
      "  [ s ]  \n  k  =  \"v\"  \n",
      std::string(1 << 20, 'A') + "=" + std::string(1 << 20, 'b'),
      std::string(100000, '['),
      std::string(100000, '\n'),
      random_bytes,
      ini_ish,
  };
  // The message gives only the size, since some of these texts are megabytes long or binary.
  for (const std::string& text : texts)
    EXPECT_EQ(IniDocument::Parse(text).Serialize(), text) << "text of " << text.size() << " bytes";
}

// An empty value and an absent one differ: "k=" gives an empty string, while "k" without '=' gives
// nothing. Names are trimmed and compared without ASCII case. A repeated section is not merged
// into the first, so a key found only in the second one stays out of reach.
TEST(IniDocument, ReadsByTheLookupRules) {
  struct Case {
    std::string text;
    std::string section, key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"[General]\nCount=3\n", "General", "Count", "3"},
      {"[general]\ncount=3", "GENERAL", "COUNT", "3"},
      {"  [ Preset 0 ]  \n  URL =  http://a  \n", "Preset 0", "URL", "http://a"},
      {"[s]\n\tk\t=\tv\t\n", "s", "k", "v"},
      {"[s]\r\nk=v\r\n", "s", "k", "v"},
      {"[s]\rk=v\r", "s", "k", "v"},
      {"\xEF\xBB\xBF[s]\nk=v", "s", "k", "v"},
      {"[s]\nk=\n", "s", "k", ""},
      {"[s]\nk\n", "s", "k", std::nullopt},
      {"[s]\nk=a=b\n", "s", "k", "a=b"},
      {"[s]\nk=a;b\n", "s", "k", "a;b"},  // no comments after a value
      {"[s]\nk= \" padded \" \n", "s", "k", " padded "},
      {"[s]\nk=\"\"x\"\"\n", "s", "k", "\"x\""},  // one pair only
      {"[s]\nk=\"\n", "s", "k", "\""},
      {"[s]\nk=\"abc\n", "s", "k", "\"abc"},
      {"[s]\nk=1\nK=2\n", "s", "k", "1"},            // first key counts
      {"[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "k", "1"},  // first section counts
      {"[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "j", std::nullopt},
      {"[s]\n;k=1\n#k=2\n", "s", "k", std::nullopt},
      {"[s]\n  ;k=1\n", "s", ";k", std::nullopt},
      {"k=1\n[s]\n", "", "k", std::nullopt},  // before any section
      {"[a]b]\nk=v\n", "a]b", "k", "v"},
      {"[a] tail\nk=v\n", "a", "k", "v"},
      {"[\xE9]\nk=v\n", "\xC9", "k", std::nullopt},  // Latin-1 letters keep their case
      {"[s]\n[broken\nk=v\n", "s", "k", "v"},        // a '[' line without ']' is ignored
      {"[s]\n[k=v\n", "s", "[k", std::nullopt},
      {"[s]\nk=v\n[t]\n", "t", "k", std::nullopt},
      {"[s]\nk=v\n", "missing", "k", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniDocument::Parse(c.text).Value(c.section, c.key), c.value)
        << "text \"" << c.text << "\" [" << c.section << "] " << c.key;
  }
  EXPECT_EQ(IniDocument::Parse("[s]\n").ReadString("s", "k", "fallback"), "fallback");
}

TEST(IniDocument, ListsEachSectionOnceInFileOrder) {
  // The key before the first header adds no name, "[B]" counts as "b" again, and "[]" is a section
  // whose name is empty.
  const IniDocument document = IniDocument::Parse("k=0\n[b]\n[a]\n[B]\n[ c ]\n[]\n");
  EXPECT_EQ(document.SectionNames(), (std::vector<std::string>{"b", "a", "c", ""}));
}

// A rewrite keeps the line up to and including '=' and replaces all that follows, so "  url = old
// ; x" becomes "  url =new". A value that already reads the same leaves its line alone, blanks and
// quotes included. A new key goes right behind the section's last key line, which keeps a comment
// above the next section with that section.
TEST(IniDocument, SetValueTouchesOnlyWhatItMust) {
  struct Case {
    const char* what;
    std::string before;
    std::string section, key, value;
    std::string after;
  };
  const Case cases[] = {
      {"into an empty document", "", "General", "Count", "1", "[General]\nCount=1\n"},
      {"in place, keeping the key's spelling and the other lines", "; top\n[s]\n  url = old ; x\nother=1\n",
       "s", "URL", "new", "; top\n[s]\n  url =new\nother=1\n"},
      {"same value: line left as it was", "[s]\nk =  \"v\"  \n", "S", "K", "v", "[s]\nk =  \"v\"  \n"},
      {"new key after the section's last key line", "[a]\nk=1\n\n; about b\n[b]\nk=2\n", "a", "j", "3",
       "[a]\nk=1\nj=3\n\n; about b\n[b]\nk=2\n"},
      {"new key in a section without keys", "[a]\n\n[b]\n", "a", "k", "v", "[a]\nk=v\n\n[b]\n"},
      {"new key at the end of a file without a final newline", "[a]\nk=1", "a", "j", "2", "[a]\nk=1\nj=2\n"},
      {"new section after a file without a final newline", "[a]\n; last", "b", "k", "2",
       "[a]\n; last\n[b]\nk=2\n"},
      {"new key goes into the first of two equal sections", "[a]\nk=1\n[A]\n", "a", "j", "2",
       "[a]\nk=1\nj=2\n[A]\n"},
      {"CR LF file gets CR LF lines", "[a]\r\nk=1\r\n", "b", "x", "y", "[a]\r\nk=1\r\n[b]\r\nx=y\r\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[a]\nk=1\n", "a", "k", "2", "\xEF\xBB\xBF[a]\nk=2\n"},
      {"keys before any section are not the section's", "k=1\n", "s", "k", "2", "k=1\n[s]\nk=2\n"},
      {"padded value written quoted", "[a]\nk=1\n", "a", "k", " 2 ", "[a]\nk=\" 2 \"\n"},
      {"line breaks written as spaces", "[a]\n", "a", "k", "x\r\n[b]\nj=1", "[a]\nk=x  [b] j=1\n"},
  };
  for (const Case& c : cases) {
    IniDocument document = IniDocument::Parse(c.before);
    document.SetValue(c.section, c.key, c.value);
    EXPECT_EQ(document.Serialize(), c.after) << c.what;
  }
}

TEST(IniDocument, LastLineWithoutAnEndRewrittenThenFollowed) {
  // The last line's end comes after its rewritten value, whatever follows it: a new key
  // of its section or a new section.
  struct Case {
    const char* what;
    const char* before;
    const char* after;
    // Chooses where the second key goes: true starts section t, false stays in s.
    bool new_section;
  };
  const Case cases[] = {
      {"empty value, then a new key", "[s]\nk=", "[s]\nk=v\nj=1\n", false},
      {"value, then a new key", "[s]\nk=old", "[s]\nk=v\nj=1\n", false},
      {"CR LF file", "[s]\r\nk=", "[s]\r\nk=v\r\nj=1\r\n", false},
      {"empty value, then a new section", "[s]\nk=", "[s]\nk=v\n[t]\nj=1\n", true},
  };
  for (const Case& c : cases) {
    IniDocument document = IniDocument::Parse(c.before);
    // The order matters: the unfinished last line is rewritten first, and the next call then has
    // to end it before adding its own line. An end placed before the new value would give "k=" and
    // a stray line "v".
    document.SetValue("s", "k", "v");
    document.SetValue(c.new_section ? "t" : "s", "j", "1");
    EXPECT_EQ(document.Serialize(), c.after) << c.what;
    // Reading back catches a value that slipped off its key's line.
    EXPECT_EQ(IniDocument::Parse(document.Serialize()).Value("s", "k"), "v") << c.what;
  }
}

// Reading trims blanks and takes off one pair of quotes, so writing has to add a pair where that
// would lose something: "quoted" with its own quotes needs a second pair around it to come back
// whole.
TEST(IniDocument, WrittenValuesReadBackExactly) {
  const std::string values[] = {
      "",
      " leading",
      "trailing ",
      "\ttab\t",
      "  ",
      "\"quoted\"",
      "\"\"",
      "\"",
      "\"half",
      "half\"",
      " \" ",
      "a\"b",
      "a=b=c",
      "[x]",
      "[Preset 1]",
      "; not a comment",
      "# not a comment",
      "\xE9t\xE9 \xFF\x80",
      std::string(5000, 'u'),
  };
  IniDocument document;
  // Each value gets its own key, k0 upwards, so all of them stand in one section and a badly
  // written one could also disturb its neighbours.
  for (size_t i = 0; i < std::size(values); ++i) document.SetValue("s", "k" + std::to_string(i), values[i]);
  const IniDocument reread = IniDocument::Parse(document.Serialize());
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(reread.Value("s", "k" + std::to_string(i)), values[i]) << "value " << values[i];
  // Values such as "[x]" stand behind '=' on their line and so must not open a section.
  EXPECT_EQ(reread.SectionNames(), std::vector<std::string>{"s"});
}

// A line break kept in a value would let the rest of it be read as sections and keys of its own.
TEST(IniDocument, LineBreaksInAValueNeverStartALine) {
  IniDocument document;
  document.SetValue("s", "k", "one\r\n[evil]\rbad=1\ntwo");
  document.SetValue("s", "nul", "a\0b"s);
  document.SetValue("s", "after", "x");
  const std::string text = document.Serialize();
  const IniDocument reread = IniDocument::Parse(text);
  // Each CR and each LF becomes one space, so the CR LF after "one" leaves two.
  EXPECT_EQ(reread.Value("s", "k"), "one  [evil] bad=1 two");
  EXPECT_EQ(reread.Value("s", "nul"), "a b");
  // The key written last is still found in s, so the values before it did not end the section.
  EXPECT_EQ(reread.Value("s", "after"), "x");
  EXPECT_EQ(reread.SectionNames(), std::vector<std::string>{"s"});
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace sonavire
