// What a server's text may not smuggle into a URL we fetch: control bytes are refused, the
// bytes a URL may not hold escaped, once.
#include "web/url_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sonavire::web {
namespace {

// Checks the steps that turn foreign text into a URL. EscapeUrlText percent-encodes bytes a URL
// may not hold, HasControlBytes finds the ones that are refused outright, and ResolveEscaped joins
// a reference to its base and escapes the result, or gives nullopt.
struct EscapeCase {
  std::string text;
  std::string escaped;
};

TEST(EscapeUrlText, EscapesWhatAUrlMayNotHoldAndKeepsItsDelimiters) {
  const EscapeCase cases[] = {
      {"a b", "a%20b"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"\xFF\x80", "%FF%80"},
      {"\\|{}^`<>\"", "%5C%7C%7B%7D%5E%60%3C%3E%22"},
      {"http://u:p@[::1]:80/a;b=c?d=e&f#g!$'()*+,~", "http://u:p@[::1]:80/a;b=c?d=e&f#g!$'()*+,~"},
      // A % that starts an escape stays, one that does not is escaped.
      {"100%25/%7e/%7E", "100%25/%7e/%7E"},
      {"50%/x%2/%zz/%", "50%25/x%252/%25zz/%25"},
      {"", ""},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(EscapeUrlText(c.text), c.escaped) << c.text;
    // Escaped text has to come through unchanged: the % of "a%20b" already starts an escape, so it
    // does not become %2520.
    EXPECT_EQ(EscapeUrlText(c.escaped), c.escaped) << "escaping twice: " << c.text;
  }
  // The second argument adds characters to escape: @ becomes %40 here, while the colon stays.
  EXPECT_EQ(EscapeUrlText("us@er:p", "@"), "us%40er:p");
}

// 0x1F and 0x7F are the edges, with space and ~ (0x7E) just inside the allowed range. 0xFF must
// not count as below space, though it is negative where char is signed.
TEST(HasControlBytes, FindsBytesBelowSpaceAndDelete) {
  for (const std::string& text : {std::string("a\r\nHost: evil"), std::string("a\0b", 3), std::string("\t"),
                                  std::string("a\x7F"), std::string("\x1F")})
    EXPECT_TRUE(HasControlBytes(text)) << text;
  for (const std::string& text : {std::string(), std::string(" ~"), std::string("caf\xC3\xA9\xFF")})
    EXPECT_FALSE(HasControlBytes(text)) << text;
}

// In the second row ".." leaves the folder "a b", so the path is /x|y.ts before escaping. An empty
// reference gives the base itself, query included.
TEST(ResolveEscaped, ResolvesThenEscapesEverywhereHostIncluded) {
  const EscapeCase cases[] = {
      {"caf\xC3\xA9 1.aac", "http://h/a%20b/caf%C3%A9%201.aac"},
      {"../x|y.ts?k=a b#f g", "http://h/x%7Cy.ts?k=a%20b#f%20g"},
      {"//caf\xC3\xA9.example/x.ts", "http://caf%C3%A9.example/x.ts"},
      {"HTTPS://Other.example/x.ts", "HTTPS://Other.example/x.ts"},  // the scheme as written
      {"%41%zz", "http://h/a%20b/%41%25zz"},
      {"", "http://h/a%20b/list.m3u8?tok=1"},
  };
  for (const EscapeCase& c : cases)
    EXPECT_EQ(ResolveEscaped("http://h/a b/list.m3u8?tok=1", c.text), c.escaped) << c.text;
}

TEST(ResolveEscaped, RefusesControlBytesInEitherAndARelativeReferenceWithoutABase) {
  for (const std::string& bad :
       {std::string("a\r\nHost: evil"), std::string("a\0b", 3), std::string("a\tb"), std::string("a\x7F")}) {
    EXPECT_EQ(ResolveEscaped("http://h/list.m3u8", bad), std::nullopt) << bad;
    EXPECT_EQ(ResolveEscaped("http://h/" + bad, "x"), std::nullopt) << bad;
    // A bad base is refused even when the reference is absolute and takes nothing from it.
    EXPECT_EQ(ResolveEscaped("http://h/" + bad, "http://other/x"), std::nullopt) << bad;
  }
  EXPECT_EQ(ResolveEscaped("/relative/base", "x"), std::nullopt);
  EXPECT_EQ(ResolveEscaped("", "x"), std::nullopt);
}

}  // namespace
}  // namespace sonavire::web
