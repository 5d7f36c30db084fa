#include "presenter/tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonavire {

// Shows entries as (name, value) in failure messages.
void PrintTo(const TKey& key, std::ostream* out) {
  *out << "(" << testing::PrintToString(key.Name) << ", " << testing::PrintToString(key.Value) << ")";
}

namespace {

// A header list as the engine hands it over: each string NUL-ended, then an empty one.
std::string HeaderList(const std::vector<std::string>& headers) {
  std::string list;
  for (const std::string& header : headers) list += header + '\0';
  list += '\0';
  return list;
}

TKeys HeadersToKeys(const std::vector<std::string>& headers) {
  TKeys keys;
  BuildStreamKeys(HeaderList(headers).c_str(), nullptr, keys);
  return keys;
}

TKeys MetadataToKeys(const char* metadata) {
  TKeys keys;
  BuildStreamKeys(nullptr, metadata, keys);
  return keys;
}

TEST(TagListToText, EndsEveryStringWithTheHeaderTerminator) {
  EXPECT_EQ(TagListToText(nullptr), "");
  const std::string list = HeaderList({"ICY 200 OK", "icy-name:Radio X"});
  EXPECT_EQ(TagListToText(list.c_str()), "ICY 200 OK\nicy-name:Radio X\n");
}

TEST(TagListToText, StopsAtTheFirstTwoNulsInARow) {
  const char empty_list[] = {'\0', '\0', 'z', '\0', '\0'};
  EXPECT_EQ(TagListToText(empty_list), "\n");
  // A list that starts with an empty string goes on past it.
  const char leading_empty[] = {'\0', 'a', '\0', '\0', 'z', '\0', '\0'};
  EXPECT_EQ(TagListToText(leading_empty), "\na\n");
}

TEST(HeaderKeys, StatusLineIsSkippedAndHeadersKeptInOrder) {
  const TKeys keys = HeadersToKeys({"ICY 200 OK", "icy-name:Radio X", "icy-br:128"});
  EXPECT_EQ(keys, (TKeys{{"icy-name", "Radio X"}, {"icy-br", "128"}}));
}

TEST(HeaderKeys, ValueIsTheRestOfTheHeader) {
  struct Case {
    const char* header;
    TKeys expected;
  };
  const Case cases[] = {
      {"icy-url:a:b", {{"icy-url", "a:b"}}},                    // only the first ':'
      {"icy-url:http://x/a;b", {{"icy-url", "http://x/a;b"}}},  // ';' is part of it
      {"icy-description:one; two;", {{"icy-description", "one; two;"}}},
      {"icy-name: Radio X", {{"icy-name", "Radio X"}}},  // HTTP's blanks go
      {"icy-name:\t Radio X \t", {{"icy-name", "Radio X"}}},
      {"icy-name:'Radio X'", {{"icy-name", "Radio X"}}},  // quotes stripped
      {"x:'", {{"x", "'"}}},                              // a lone apostrophe stays
      {"icy-pub:", {}},                                   // empty value
      {"icy-name:   ", {}},                               // blank value
      {": value", {}},                                    // empty name
      {" \t:value", {}},                                  // blank name
  };
  for (const Case& c : cases) EXPECT_EQ(HeadersToKeys({"ICY 200 OK", c.header}), c.expected) << c.header;
}

// A value is its own line whatever quotes it holds: an apostrophe at the start of one
// header never swallows the headers after it.
TEST(HeaderKeys, AnApostropheNeverRunsIntoTheNextHeader) {
  const std::vector<std::string> headers = {"ICY 200 OK", "icy-name:'Til Dawn Radio", "icy-genre:Rock",
                                            "icy-br:128", "icy-description:'quoted' and not';"};
  const TKeys expected = {{"icy-name", "'Til Dawn Radio"},
                          {"icy-genre", "Rock"},
                          {"icy-br", "128"},
                          {"icy-description", "'quoted' and not';"}};
  EXPECT_EQ(HeadersToKeys(headers), expected);
  // The same from the HTTP layer's pairs.
  TKeys from_pairs;
  AppendHeaderKeys({{"icy-name", "'Til Dawn Radio"},
                    {"icy-genre", "Rock"},
                    {"icy-br", "128"},
                    {"icy-description", "'quoted' and not';"},
                    {"icy-pub", ""},
                    {"icy-url", "'x'"}},
                   from_pairs);
  TKeys expected_pairs = expected;
  expected_pairs.push_back({"icy-url", "x"});
  EXPECT_EQ(from_pairs, expected_pairs);
}

TEST(HeaderKeys, AHeaderWithoutColonNeverHidesTheNextOne) {
  const TKeys keys = HeadersToKeys({"HTTP/1.0 200 OK", "icy-name:A", "junk", "icy-genre:Jazz", "more junk"});
  EXPECT_EQ(keys, (TKeys{{"icy-name", "A"}, {"icy-genre", "Jazz"}}));
  EXPECT_EQ(FindKey("icy-genre", keys).Value, "Jazz");
}

TEST(MetadataKeys, QuotedValuesAndEmptyPairs) {
  struct Case {
    const char* metadata;
    TKeys expected;
  };
  const Case cases[] = {
      {"StreamTitle='Artist - Song';StreamUrl='';", {{"StreamTitle", "Artist - Song"}}},
      {"StreamTitle='A;B';", {{"StreamTitle", "A;B"}}},
      {"StreamTitle='It's';", {{"StreamTitle", "It's"}}},
      {"StreamTitle='Tone - It's; second';StreamUrl='http://x/?a=1';",
       {{"StreamTitle", "Tone - It's; second"}, {"StreamUrl", "http://x/?a=1"}}},
      {"StreamTitle=Plain;", {{"StreamTitle", "Plain"}}},
      // An opening apostrophe with no closing one (a title cut short): the value ends at
      // the first ';' and shows without the lone apostrophe.
      {"StreamTitle='No closing quote;StreamUrl=u;",
       {{"StreamTitle", "No closing quote"}, {"StreamUrl", "u"}}},
      {"StreamTitle='Cut short", {{"StreamTitle", "Cut short"}}},
      {"x=';", {}},
      {"StreamTitle=' ';", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MetadataToKeys(c.metadata), c.expected) << c.metadata;
}

TEST(ParseKeys, SegmentsWithoutSeparatorAreSkippedWhereverTheyStand) {
  TKeys keys;
  ParseKeys("a:1;junk;b:2;", keys, ':', ';', true);
  EXPECT_EQ(keys, (TKeys{{"a", "1"}, {"b", "2"}}));
  ParseKeys("junk;a:1;", keys, ':', ';', true);
  EXPECT_EQ(keys, (TKeys{{"a", "1"}}));
  ParseKeys("no separator at all;", keys, ':', ';', true);
  EXPECT_TRUE(keys.empty());
}

TEST(ParseKeys, BytesAfterTheLastTerminatorAreIgnored) {
  TKeys keys;
  ParseKeys("a:1;b:2", keys, ':', ';', true);
  EXPECT_EQ(keys, (TKeys{{"a", "1"}}));
  ParseKeys("a:'x", keys, ':', ';', true);
  EXPECT_TRUE(keys.empty());
}

TEST(ParseKeys, ClearFirstDecidesBetweenReplacingAndAppending) {
  TKeys keys{{"old", "1"}};
  ParseKeys("new=2;", keys, '=', ';', false);
  EXPECT_EQ(keys, (TKeys{{"old", "1"}, {"new", "2"}}));
  ParseKeys("new=3;", keys, '=', ';', true);
  EXPECT_EQ(keys, (TKeys{{"new", "3"}}));
}

TEST(BuildStreamKeys, HeadersFirstThenMetadata) {
  TKeys keys{{"stale", "entry"}};
  const std::string list = HeaderList({"ICY 200 OK", "icy-name:Radio X", "icy-metaint:8192"});
  BuildStreamKeys(list.c_str(), "StreamTitle='Song';", keys);
  EXPECT_EQ(keys, (TKeys{{"icy-name", "Radio X"}, {"icy-metaint", "8192"}, {"StreamTitle", "Song"}}));
  // Metadata without its final ';' still gives its last pair.
  BuildStreamKeys(nullptr, "StreamTitle='Song'", keys);
  EXPECT_EQ(keys, (TKeys{{"StreamTitle", "Song"}}));
  BuildStreamKeys(nullptr, nullptr, keys);
  EXPECT_TRUE(keys.empty());
}

TEST(FindKey, AsciiCaseIgnoredAndFirstWins) {
  const TKeys keys{{"icy-name", "First"}, {"ICY-NAME", "Second"}, {"icy-n\xC4me", "Other"}};
  EXPECT_EQ(FindKey("ICY-NAME", keys), (TKey{"icy-name", "First"}));
  EXPECT_EQ(FindKey("icy-name", keys).Value, "First");
  // Only a..z fold: a non-ASCII byte must match exactly.
  EXPECT_EQ(FindKey("ICY-N\xE4ME", keys), TKey{});
  EXPECT_EQ(FindKey("icy-genre", keys), TKey{});
  EXPECT_EQ(FindKey("icy-name", TKeys{}), TKey{});
}

// Long inputs made of many separators, terminators and apostrophes must parse in one
// pass; a quadratic parse of these would take minutes.
TEST(ParseKeys, LongInputsOfManySeparatorsFinish) {
  const size_t repeats = 200000;
  struct Case {
    std::string unit;
    size_t expected_entries;
  };
  const Case cases[] = {
      {";", 0},            // terminators only
      {"a", 0},            // no terminator at all
      {"j;", 0},           // segments without separator, separator never comes
      {"=';", 0},          // empty names, each value opening a quote that never closes
      {"k='v;", repeats},  // quotes that never close
      {"k=''';", repeats},
  };
  for (const Case& c : cases) {
    std::string text;
    for (size_t i = 0; i < repeats; ++i) text += c.unit;
    TKeys keys;
    ParseKeys(text, keys, '=', ';', true);
    EXPECT_EQ(keys.size(), c.expected_entries) << c.unit;
  }
  // One quote opened at the front, closed at the very end.
  std::string text = "k='";
  for (size_t i = 0; i < repeats; ++i) text += "x='y;";
  text += "';";
  TKeys keys;
  ParseKeys(text, keys, '=', ';', true);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].Value.size(), repeats * 5);
}

}  // namespace
}  // namespace sonavire
