// The JSON reader on its own: strings and their escapes, the number grammar, nesting
// limits, and the texts it must refuse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/json_cursor.h"

namespace sonavire::directory {
namespace {

TEST(JsonCursor, DecodesStringEscapesToUtf8) {
  struct Case {
    std::string json;
    std::string decoded;
  };
  // A surrogate pair joins as 0x10000 + (0xD83C - 0xD800) * 0x400 + (0xDFB5 - 0xDC00) = U+1F3B5,
  // four bytes in UTF-8. A surrogate without its partner becomes U+FFFD and reading goes on, so
  // the A after the high one is kept. Raw bytes pass unchecked, even 0xFF.
  const std::vector<Case> cases = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("caf\u00e9 \u20AC")", "caf\xC3\xA9 \xE2\x82\xAC"},
      {R"("\ud83c\udfb5")", "\xF0\x9F\x8E\xB5"},  // a pair: one character
      {R"("\ud83c!")", "\xEF\xBF\xBD!"},          // a lone high surrogate
      {R"("\udfb5\ud83c\u0041")",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "A"},  // lone low, then high before a non-low
      {"\"raw \xC3\xA9 and \xFF bytes\"", "raw \xC3\xA9 and \xFF bytes"},
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const Case& item : cases) {
    JsonCursor json(item.json);
    const std::optional<std::string> text = json.ReadString();
    ASSERT_TRUE(text) << item.json;
    EXPECT_EQ(*text, item.decoded) << item.json;
    EXPECT_TRUE(json.AtEnd()) << item.json;
  }
}

TEST(JsonCursor, RefusesBrokenStrings) {
  // In turn: no closing quote, a raw control byte, an unknown escape, a digit that is not hex, too
  // few digits, and an end right after the backslash.
  for (const std::string bad : {"\"open", "\"tab\there\"", "\"\\x\"", "\"\\u12G4\"", "\"\\u12\"", "\"\\"}) {
    JsonCursor json(bad);
    EXPECT_FALSE(json.ReadString()) << bad;
    EXPECT_TRUE(json.Failed()) << bad;
  }
}

TEST(JsonCursor, ReadsNumbersByTheGrammar) {
  for (const std::string good : {"0", "-0", "128", "-12.5e+3", "1E9", "0.25"}) {
    JsonCursor json(good);
    // The number comes back as it was written, not as a value: -0 keeps its sign and 1E9 its
    // capital.
    EXPECT_EQ(json.ReadNumber().value_or("?"), good);
    EXPECT_TRUE(json.AtEnd()) << good;
  }
  // Each of these either fails or leaves bytes the grammar does not take.
  for (const std::string bad : {"-", "01", "1.", ".5", "1e", "+1", "0x10", "1e+"}) {
    JsonCursor json(bad);
    // 01 may be read as 0 with the 1 left over, or refused outright; both pass. The test holds
    // only that the whole text is not taken as one number.
    const bool read = json.ReadNumber().has_value();
    EXPECT_FALSE(read && json.AtEnd()) << bad;
  }
}

TEST(JsonCursor, SkipsNestedValuesUpToTheDepthLimit) {
  const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string deepest = nested(kMaxJsonDepth), too_deep = nested(kMaxJsonDepth + 1);
  const std::string unclosed(1'000'000, '[');
  JsonCursor within(deepest);
  // The argument is the number of containers already open around the value; a whole text starts at
  // 0.
  EXPECT_TRUE(within.Skip(0));
  EXPECT_TRUE(within.AtEnd());
  JsonCursor beyond(too_deep);
  EXPECT_FALSE(beyond.Skip(0));
  // A deep text fails quickly rather than running out of stack.
  JsonCursor far(unclosed);
  EXPECT_FALSE(far.Skip(0));

  JsonCursor mixed(R"( {"a":[1,{"b":null},true,false,"x"],"c":{}} )");
  EXPECT_TRUE(mixed.Skip(0));
  EXPECT_TRUE(mixed.AtEnd());
  for (const std::string bad :
       {"[1,]", "[,1]", "{\"a\"}", "{\"a\":1,}", "{1:2}", "[1 2]", "nul", "tru", "[", "{"}) {
    JsonCursor json(bad);
    EXPECT_FALSE(json.Skip(0) && json.AtEnd()) << bad;
  }
}

TEST(JsonCursor, WalksArraysAndObjects) {
  JsonCursor json("\xEF\xBB\xBF [ {\"k\": \"v\", \"n\": 5}, {} ] ");
  ASSERT_TRUE(json.EnterArray());
  std::vector<std::string> seen;
  bool first = true;
  while (json.NextElement(first)) {
    ASSERT_TRUE(json.EnterObject());
    bool first_member = true;
    while (const std::optional<std::string> key = json.NextMember(first_member)) {
      seen.push_back(*key);
      // The value must be consumed before NextMember can go on to the next key. The array and the
      // object are both open here, hence 2.
      ASSERT_TRUE(json.Skip(2));
    }
    seen.push_back("}");
  }
  // The loop ends on false, which alone does not tell a closed array from broken text.
  EXPECT_FALSE(json.Failed());
  EXPECT_TRUE(json.AtEnd());
  EXPECT_EQ(seen, (std::vector<std::string>{"k", "n", "}", "}"}));
}

}  // namespace
}  // namespace sonavire::directory
