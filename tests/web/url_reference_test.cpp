// URI references: splitting, RFC 3986's resolution examples (normal and abnormal), dot
// segments, the normal form loops are found by, and the scheme.
#include "web/url_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sonavire::web {
namespace {

// An input and its expected result; the tables for RemoveDotSegments and NormaliseUrl use it too,
// with the text to convert in the reference field.
struct ResolveCase {
  std::string reference;
  std::string expected;
};

// RFC 3986 section 5.4, every example, against its base.
TEST(ResolveReference, GivesEveryResultOfTheRfcExamples) {
  // The last segment, "d;p", gives way to a relative path: "../g" merges to "/b/c/../g" and
  // reduces to "/b/g". Surplus ".." segments stop at the root, and dots in a query or fragment are
  // left alone.
  const std::string base = "http://a/b/c/d;p?q";
  const ResolveCase cases[] = {
      // 5.4.1 normal
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2 abnormal
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // strict
  };
  for (const ResolveCase& c : cases)
    EXPECT_EQ(ResolveReference(base, c.reference), c.expected) << c.reference;
}

// The base has a file name and a query. A relative path replaces both, while "?sid=2" keeps the
// path and replaces only the query.
TEST(ResolveReference, PlaylistShapedBasesAndReferences) {
  const ResolveCase cases[] = {
      {"http://radio.example/listen/", "http://radio.example/listen/"},
      {"stream.mp3", "http://radio.example/pls/stream.mp3"},
      {"../live/aac", "http://radio.example/live/aac"},
      {"//cdn.example:8000/hi", "http://cdn.example:8000/hi"},
      {"?sid=2", "http://radio.example/pls/station.pls?sid=2"},
      {"HTTPS://Other.example/x", "HTTPS://Other.example/x"},  // a scheme stands on its own
  };
  for (const ResolveCase& c : cases)
    EXPECT_EQ(ResolveReference("http://radio.example/pls/station.pls?sid=1", c.reference), c.expected)
        << c.reference;
  // A base with an authority and no path: the reference goes under "/".
  EXPECT_EQ(ResolveReference("http://h", "x"), "http://h/x");
  // An empty reference keeps the base's path as it is, so here no "/" is put in.
  EXPECT_EQ(ResolveReference("http://h?q", ""), "http://h?q");
}

TEST(ResolveReference, APathWithoutAHostNeverBecomesOne) {
  // Removing the dot segments of "/.//h" leaves "//h": written as it is after "http:", that
  // would be a URL of host h. Found by the playlist fuzz target.
  const ResolveCase cases[] = {
      {"http:/.//h/x", "http:/.//h/x"},
      {"http:/..//h", "http:/.//h"},
      {"http:/a/..//h?q#f", "http:/.//h?q#f"},
      {"http:/a//h", "http:/a//h"},  // no dot segment: nothing to guard
  };
  for (const ResolveCase& c : cases) {
    const std::optional<std::string> resolved = ResolveReference("http://base.example/", c.reference);
    // The optional is compared whole, so a missing result fails here; value_or below then keeps
    // the second check from throwing.
    EXPECT_EQ(resolved, c.expected) << c.reference;
    // Splits the written result again, as a later reader of the URL would: it must still have no
    // authority.
    EXPECT_EQ(SplitUrlReference(resolved.value_or("")).authority, std::nullopt) << c.reference;
  }
  // Merging gives "/a/.//h", which reduces to "/a//h". The double slash is not at the front, so no
  // "/." is needed.
  EXPECT_EQ(ResolveReference("http:/a/b", ".//h"), "http:/a//h");  // merged under "/a/": safe
  // Here the base's only segment is replaced: "/..//h" reduces to "//h", and the "/." in front
  // keeps h in the path.
  EXPECT_EQ(ResolveReference("http:/a", "..//h"), "http:/.//h");
  EXPECT_EQ(NormaliseUrl("HTTP:/.//h/x"), "http:/.//h/x");
  EXPECT_NE(NormaliseUrl("http:/.//h/x"), NormaliseUrl("http://h/x"));
}

// A base without a scheme gives nullopt for a relative reference. An absolute one does not need
// the base, but still has its dot segments removed.
TEST(ResolveReference, NeedsABaseWithASchemeForARelativeReference) {
  EXPECT_EQ(ResolveReference("", "stream.mp3"), std::nullopt);
  EXPECT_EQ(ResolveReference("/pls/station.pls", "stream.mp3"), std::nullopt);
  EXPECT_EQ(ResolveReference("", "http://h/a/../b"), "http://h/b");
}

TEST(SplitUrlReference, FindsEachPartAndTellsAbsentFromEmpty) {
  UrlParts parts = SplitUrlReference("http://user@h:8000/a/b?x=1#top");
  EXPECT_EQ(parts.scheme, "http");
  EXPECT_EQ(parts.authority, "user@h:8000");
  EXPECT_EQ(parts.path, "/a/b");
  EXPECT_EQ(parts.query, "x=1");
  EXPECT_EQ(parts.fragment, "top");

  // Both delimiters are there with nothing after them, so query and fragment are empty, not
  // nullopt. JoinUrlParts needs that difference to write "a?#" back unchanged.
  parts = SplitUrlReference("a?#");
  EXPECT_EQ(parts.scheme, std::nullopt);
  EXPECT_EQ(parts.authority, std::nullopt);
  EXPECT_EQ(parts.path, "a");
  EXPECT_EQ(parts.query, "");
  EXPECT_EQ(parts.fragment, "");
  EXPECT_EQ(JoinUrlParts(parts), "a?#");

  // Only the RFC's grammar makes a scheme.
  EXPECT_EQ(SplitUrlReference("my song: live.mp3").scheme, std::nullopt);
  EXPECT_EQ(SplitUrlReference("1a:b").scheme, std::nullopt);
  EXPECT_EQ(SplitUrlReference("a/b:c").scheme, std::nullopt);  // the colon is in the path
  EXPECT_EQ(SplitUrlReference("svn+ssh.x-y:z").scheme, "svn+ssh.x-y");
  // A drive letter fits the grammar, so a Windows path reads as a URL with a one-letter scheme.
  EXPECT_EQ(SplitUrlReference("C:\\Music\\a.mp3").scheme, "C");
  EXPECT_EQ(SplitUrlReference("//h").authority, "h");
  EXPECT_EQ(SplitUrlReference("//h").path, "");
}

// A ".." takes away the segment before it, even an empty one: "/a//../b" gives "/a/b". "a/.."
// leaves "/", as the slash before the dots stays.
TEST(RemoveDotSegments, FollowsTheRfcAlgorithm) {
  const ResolveCase cases[] = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/..", "/"},
      {"/.", "/"},
      {"..", ""},
      {"../a", "a"},
      {"a/..", "/"},
      {"/a/b/..", "/a/"},
      {"/a//../b", "/a/b"},
      {"/a/...", "/a/..."},
      {"", ""},
  };
  for (const ResolveCase& c : cases) EXPECT_EQ(RemoveDotSegments(c.reference), c.expected) << c.reference;
}

// Scheme and host go to lower case, the fragment goes, and a port goes when it is empty or its
// scheme's default: 0080 counts as 80 for http, but 80 stays for https. Escapes of unreserved
// characters are decoded, so "%41" becomes "A"; "%2f" only becomes "%2F", since a decoded slash
// would divide the path.
TEST(NormaliseUrl, MakesSpellingsOfOneUrlEqual) {
  const ResolveCase cases[] = {
      {"HTTP://Radio.Example:80", "http://radio.example/"},
      {"https://h:443/a", "https://h/a"},
      {"https://h:80/a", "https://h:80/a"},
      {"http://h:0080/", "http://h/"},
      {"http://h:/", "http://h/"},
      {"http://h:8000/a#part", "http://h:8000/a"},
      {"http://h/%7euser/%2f%41", "http://h/~user/%2FA"},
      {"http://h/a/./b/../c?Q=%3d", "http://h/a/c?Q=%3D"},
      {"http://User@H/", "http://User@h/"},
      {"http://[::1]:80/x", "http://[::1]/x"},
      {"http://[::1]:8000/x", "http://[::1]:8000/x"},
      {"not a url", "not a url"},
  };
  for (const ResolveCase& c : cases) EXPECT_EQ(NormaliseUrl(c.reference), c.expected) << c.reference;
  // What stays different: the path's case, the query.
  EXPECT_NE(NormaliseUrl("http://h/A"), NormaliseUrl("http://h/a"));
  EXPECT_NE(NormaliseUrl("http://h/a?1"), NormaliseUrl("http://h/a?2"));
  // An empty query is not the same as none, so the bare "?" has to survive.
  EXPECT_NE(NormaliseUrl("http://h/a?"), NormaliseUrl("http://h/a"));
}

// No scheme gives an empty string here, where SplitUrlReference gives nullopt.
TEST(UrlScheme, IsTheGrammarsSchemeInLowerCase) {
  EXPECT_EQ(UrlScheme("HTTPS://h/x"), "https");
  EXPECT_EQ(UrlScheme("file:///etc/passwd"), "file");
  EXPECT_EQ(UrlScheme("seg.ts"), "");
  EXPECT_EQ(UrlScheme("/a:b"), "");
  EXPECT_EQ(UrlScheme("1http://h"), "");  // a scheme starts with a letter
  EXPECT_EQ(UrlScheme(""), "");
}

// Only the scheme and its colon count: "https:" passes with no host, so true does not promise that
// one is there.
TEST(IsWebUrl, OnlyHttpAndHttpsInAnyCase) {
  for (const char* url : {"http://h/", "HTTPS://h/x", "hTtP:stream", "https:"})
    EXPECT_TRUE(IsWebUrl(url)) << url;
  // The scheme must match whole and stand at the start: "httpx" is another scheme, and "https"
  // without a colon is none.
  for (const char* url : {"ftp://h/", "httpx://h/", "http//h/", "/http://h", "file:///http://h", "", "https"})
    EXPECT_FALSE(IsWebUrl(url)) << url;
}

}  // namespace
}  // namespace sonavire::web
