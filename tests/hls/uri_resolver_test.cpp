// Reference resolution against the examples of RFC 3986 (5.4), and what a server's text
// may not smuggle into a URI.
#include "hls/uri_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sonavire::hls {
namespace {

// Compares the results of ResolveUri and UriScheme with literal strings, mostly as tables of a
// base, a reference and the expected URI. ResolveUri gives an optional string: the tables expect a
// value, while the malformed inputs expect std::nullopt. UriScheme gives a plain string, empty
// when the text has no scheme. The tests share no state and can run in any order.
TEST(ResolveUri, TheNormalAndAbnormalExamplesOfRfc3986) {
  // The base carries both a parameter and a query so the rows show what survives: "?y" keeps d;p
  // but replaces q, "#s" keeps both, and "g" drops both.
  const std::string base = "http://a/b/c/d;p?q";
  // For "../g" the reference replaces d;p, giving /b/c/../g, and the dots then remove c, leaving
  // /b/g. Surplus ".." steps stop at the root, and dots after ? or # are left as they are.
  // "http:g" stays whole, although its scheme equals the base's.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // 5.4.1
      {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"}, {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"}, {"../", "http://a/b/"},
      {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
      {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."}, {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"}, {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  // The quotes in the message keep the empty reference visible when its row fails.
  for (const auto& [reference, expected] : cases)
    EXPECT_EQ(ResolveUri(base, reference), expected) << "reference \"" << reference << '"';
}

TEST(ResolveUri, PlaylistShapedReferences) {
  // The base's query is not inherited: token=abc does not reach seg-1.aac. An absolute reference
  // keeps its own spelling, HTTPS included.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"https://cdn.example/live/radio.m3u8", "seg-1.aac", "https://cdn.example/live/seg-1.aac"},
      {"https://cdn.example/live/radio.m3u8?token=abc", "seg-1.aac",
       "https://cdn.example/live/seg-1.aac"},
      {"https://cdn.example", "seg.ts", "https://cdn.example/seg.ts"},  // a base without a path
      {"http://h:8000/a/b.m3u8", "HTTPS://Other.example/x.ts", "HTTPS://Other.example/x.ts"},
      {"http://h/a/b.m3u8", "//cdn.example/x.ts?k=v", "http://cdn.example/x.ts?k=v"},
  };
  for (const auto& [base, reference, expected] : cases)
    EXPECT_EQ(ResolveUri(base, reference), expected) << base << " + " << reference;
}

TEST(ResolveUri, SpacesAndHighBytesAreEncodedOtherControlBytesRefused) {
  EXPECT_EQ(ResolveUri("http://h/a b/list.m3u8", "caf\xC3\xA9 1.aac"),
            "http://h/a%20b/caf%C3%A9%201.aac");
  // The explicit length 3 is needed because a C string would end at the NUL and leave a harmless
  // "a".
  const std::vector<std::string> bad_references = {"a\r\nHost: evil", std::string("a\0b", 3), "a\tb",
                                                  "a\x7F"};
  // Both arguments are tried with the same bytes, since either can carry them into the result.
  for (const std::string& bad : bad_references) {
    EXPECT_EQ(ResolveUri("http://h/list.m3u8", bad), std::nullopt);
    EXPECT_EQ(ResolveUri("http://h/" + bad, "x"), std::nullopt);
  }
  EXPECT_EQ(ResolveUri("/relative/base", "x"), std::nullopt);  // no scheme to resolve against
  EXPECT_EQ(ResolveUri("", "x"), std::nullopt);
}

TEST(UriScheme, LowerCaseOrEmpty) {
  EXPECT_EQ(UriScheme("HTTPS://h/x"), "https");
  EXPECT_EQ(UriScheme("file:///etc/passwd"), "file");
  EXPECT_EQ(UriScheme("seg.ts"), "");
  // A slash before the colon makes this a path, so "/a" is not taken for a scheme.
  EXPECT_EQ(UriScheme("/a:b"), "");
  EXPECT_EQ(UriScheme("1http://h"), "");  // a scheme starts with a letter
}

}  // namespace
}  // namespace sonavire::hls
