// The response header list: one block per response, the tag-list format, the size cap.

#include "net/http_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonavire::engine {
namespace {

using namespace std::string_literals;

// Splits a tag list into its strings; fails the test unless it ends with an empty string.
std::vector<std::string> Strings(const std::string& block) {
  // For "A\0\0" the first pass stores "A" and moves to index 2. The second finds a NUL right
  // there, which is the empty string that ends the list.
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t end = block.find('\0', at);
    // Also reached for an empty block, so call this only once a response has been added.
    if (end == std::string::npos) {
      ADD_FAILURE() << "list not ended by an empty string";
      return out;
    }
    if (end == at) {
      // The empty string must be the last thing in the block, or a reader that stops there would
      // miss what follows.
      EXPECT_EQ(end + 1, block.size()) << "bytes after the terminating empty string";
      return out;
    }
    out.push_back(block.substr(at, end - at));
    at = end + 1;
  }
}

// Feeds one whole response. The lines come without their ends, and the blank line at the end is
// what makes the response complete.
void AddResponse(ResponseHeaders& headers, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) headers.AddLine(line + "\r\n");
  headers.AddLine("\r\n");
}

TEST(ResponseHeaders, BlockIsStatusLineThenHeadersEachNulEndedThenEmptyString) {
  ResponseHeaders headers;
  // Before any response the block is truly empty, without even the terminating NUL.
  EXPECT_EQ(headers.Block(), "");
  headers.AddLine("ICY 200 OK\r\n");
  headers.AddLine("icy-name: Test\r\n");
  headers.AddLine("icy-metaint:8192\n");  // bare LF, as some servers send
  EXPECT_FALSE(headers.complete());
  headers.AddLine("\r\n");
  EXPECT_TRUE(headers.complete());
  // The s suffix keeps the NULs inside the literal; a plain literal would be compared only up to
  // the first one. Both final NULs are written out, one ending the last header and one for the
  // empty string.
  EXPECT_EQ(headers.Block(), "ICY 200 OK\0icy-name: Test\0icy-metaint:8192\0\0"s);
  EXPECT_EQ(headers.status(), 200);
}

// No reset is called between responses: a new status line is enough to discard the block, the
// status and the headers of the one before.
TEST(ResponseHeaders, EachNewResponseReplacesTheOneBefore) {
  ResponseHeaders headers;
  AddResponse(headers, {"HTTP/1.1 100 Continue"});
  AddResponse(headers, {"HTTP/1.1 302 Found", "Location: /next", "X-Hop: first"});
  EXPECT_EQ(headers.status(), 302);
  EXPECT_EQ(headers.Find("location").value_or("?"), "/next");
  headers.AddLine("HTTP/1.0 200 OK\r\n");
  // The status can be read as soon as its line is in, while the response stays incomplete until
  // its blank line.
  EXPECT_FALSE(headers.complete());
  EXPECT_EQ(headers.status(), 200);
  headers.AddLine("Content-Type: audio/mpeg\r\n");
  headers.AddLine("\r\n");
  EXPECT_EQ(Strings(headers.Block()),
            (std::vector<std::string>{"HTTP/1.0 200 OK", "Content-Type: audio/mpeg"}));
  EXPECT_FALSE(headers.Find("X-Hop"));
  EXPECT_FALSE(headers.Find("Location"));
}

TEST(ResponseHeaders, FindMatchesNamesWithoutCaseAndTrimsValues) {
  ResponseHeaders headers;
  AddResponse(headers, {"ICY 200 OK", "ICY-METAINT: \t 16000 \t", "icy-metaint: 99",
                        "Content-Type:audio/aacp", "no colon here", "X-Empty:", "icy-name: A: B; C"});
  // "?" stands for a header not found, so a missing one fails the comparison instead of throwing.
  EXPECT_EQ(headers.Find("icy-metaint").value_or("?"), "16000");  // the first one counts
  EXPECT_EQ(headers.Find("content-type").value_or("?"), "audio/aacp");
  // A header with an empty value is found and gives "", unlike an absent one.
  EXPECT_EQ(headers.Find("X-EMPTY").value_or("?"), "");
  EXPECT_EQ(headers.Find("icy-name").value_or("?"), "A: B; C");
  // Several names here begin with "icy", so this shows that a name must match as a whole.
  EXPECT_FALSE(headers.Find("icy"));
  EXPECT_FALSE(headers.Find("ICY 200 OK"));  // the status line is not a header
  EXPECT_FALSE(headers.Find("no colon here"));
}

TEST(ResponseHeaders, KeepsAtMost64KiBAndOnlyTheStartOfTheSection) {
  ResponseHeaders headers;
  headers.AddLine("HTTP/1.1 200 OK\r\n");
  // Each filler takes 1011 bytes in the block with its NUL. After 16 bytes for the status line and
  // 1 for the final empty string, 64 of them fit into 65536 bytes and leave 815 unused.
  const std::string filler = "X-Filler: " + std::string(1000, 'f');
  for (int i = 0; i < 300; ++i) headers.AddLine(filler + "\r\n");
  // This line would fit into the space left. Keeping it would leave a gap in the list, so once one
  // line is dropped all later ones of that response are too.
  headers.AddLine("X-Small: fits in size but comes after a dropped line\r\n");
  headers.AddLine("\r\n");
  const std::string block = headers.Block();
  EXPECT_LE(block.size(), ResponseHeaders::kMaxBytes);
  EXPECT_GT(block.size(), ResponseHeaders::kMaxBytes - filler.size() - 2);  // filled, not cut early
  const std::vector<std::string> strings = Strings(block);
  // Stops the test here, because front() on an empty vector is undefined.
  ASSERT_FALSE(strings.empty());
  EXPECT_EQ(strings.front(), "HTTP/1.1 200 OK");
  for (size_t i = 1; i < strings.size(); ++i) EXPECT_EQ(strings[i], filler);  // whole lines only
  EXPECT_TRUE(headers.complete());
  EXPECT_EQ(headers.status(), 200);

  // The next response starts with a clean slate.
  AddResponse(headers, {"HTTP/1.1 200 OK", "X-Small: kept"});
  // X-Small is kept this time, so the dropping of lines ended with the response that overflowed.
  EXPECT_EQ(Strings(headers.Block()), (std::vector<std::string>{"HTTP/1.1 200 OK", "X-Small: kept"}));
}

TEST(ResponseHeaders, WatchedHeadersAreFoundBeyondTheCap) {
  // The names given here are watched: their values are held apart from the capped block, so Find
  // still knows them when the line itself was dropped.
  ResponseHeaders headers({"icy-metaint", "location"});
  headers.AddLine("ICY 200 OK\r\n");
  // About 101 KB of filler, well over the cap, so the lines that follow cannot enter the block.
  for (int i = 0; i < 100; ++i) headers.AddLine("X-Filler: " + std::string(1000, 'f') + "\r\n");
  headers.AddLine("Icy-MetaInt: 8192\r\n");
  headers.AddLine("icy-metaint: 1\r\n");
  headers.AddLine("icy-name: dropped and not watched\r\n");
  headers.AddLine("\r\n");
  EXPECT_EQ(headers.Block().find("8192"), std::string::npos);    // not in the list
  EXPECT_EQ(headers.Find("icy-metaint").value_or("?"), "8192");  // yet found, first one
  EXPECT_FALSE(headers.Find("location"));
  EXPECT_FALSE(headers.Find("icy-name"));

  // A watched value belongs to its response only.
  AddResponse(headers, {"HTTP/1.1 302 Found", "Location: /b"});
  EXPECT_FALSE(headers.Find("icy-metaint"));
  EXPECT_EQ(headers.Find("location").value_or("?"), "/b");
  // This response has no Location, so a value still found would be left over from the redirect.
  AddResponse(headers, {"HTTP/1.1 200 OK"});
  EXPECT_FALSE(headers.Find("location"));
}

TEST(ResponseHeaders, OverlongStatusLineIsCutToFit) {
  ResponseHeaders headers;
  // The status line is the one line that is shortened instead of dropped, as a block without it
  // would have no status. X-After then finds no room.
  AddResponse(headers, {"HTTP/1.1 200 " + std::string(100'000, 'o'), "X-After: dropped"});
  const std::string block = headers.Block();
  // Exactly full: 65534 bytes of the status line, its NUL and the NUL of the empty string.
  EXPECT_EQ(block.size(), ResponseHeaders::kMaxBytes);
  EXPECT_EQ(Strings(block).size(), 1u);
  EXPECT_EQ(headers.status(), 200);
}

TEST(ResponseHeaders, NulInsideALineCannotEndTheList) {
  ResponseHeaders headers;
  // Unchanged, the two NULs would read as the end of the list and hide icy-genre. Each becomes a
  // space, so "a" and "b" end up two spaces apart.
  AddResponse(headers, {"ICY 200 OK", "icy-name: a\0\0b"s, "icy-genre: g"});
  EXPECT_EQ(Strings(headers.Block()),
            (std::vector<std::string>{"ICY 200 OK", "icy-name: a  b", "icy-genre: g"}));
}

using Fields = std::vector<HeaderField>;

// Names keep their spelling and repeated ones stay separate, unlike Find, which ignores case and
// gives the first match. Blanks are trimmed around the name and the value but kept inside a value.
// A line without a colon or without a name gives no field, and a line starting with a blank is
// joined to the value before it with one space.
TEST(ResponseHeaders, FieldsAreNameValuePairsInOrderWithBlanksTrimmed) {
  const struct {
    const char* name;
    std::vector<std::string> lines;  // after the status line
    Fields fields;
  } cases[] = {
      {"one field", {"icy-name: X"}, {{"icy-name", "X"}}},
      {"a leading apostrophe swallows nothing",
       {"icy-name:'Til Dawn Radio", "icy-genre:Rock", "icy-br:128"},
       {{"icy-name", "'Til Dawn Radio"}, {"icy-genre", "Rock"}, {"icy-br", "128"}}},
      {"apostrophes and quotes around and inside",
       {"icy-name: 'Quoted' Radio'", "icy-description: \"Say \"hi\"", "icy-genre: Rock'n'Roll"},
       {{"icy-name", "'Quoted' Radio'"}, {"icy-description", "\"Say \"hi\""}, {"icy-genre", "Rock'n'Roll"}}},
      {"tabs and spaces",
       {"icy-genre:\t Jazz \t", "icy-br \t:\t128", "X-Inner: a \t b"},
       {{"icy-genre", "Jazz"}, {"icy-br", "128"}, {"X-Inner", "a \t b"}}},
      {"empty values",
       {"X-Empty:", "X-Blank: \t ", "icy-name: N"},
       {{"X-Empty", ""}, {"X-Blank", ""}, {"icy-name", "N"}}},
      {"colons in the value",
       {"icy-url:http://a:b", "X-Time: 12:30:00"},
       {{"icy-url", "http://a:b"}, {"X-Time", "12:30:00"}}},
      {"duplicates kept in order",
       {"Set-Cookie: a=1", "icy-metaint: 8192", "set-cookie: b=2", "icy-metaint: 16000"},
       {{"Set-Cookie", "a=1"}, {"icy-metaint", "8192"}, {"set-cookie", "b=2"}, {"icy-metaint", "16000"}}},
      {"lines that are not headers",
       {"no colon here", ": no name", "icy-name: kept"},
       {{"icy-name", "kept"}}},
      {"folded line continues the value",
       {"X-Long: first part", " \tsecond part", "icy-br: 64"},
       {{"X-Long", "first part second part"}, {"icy-br", "64"}}},
      {"nul inside a value", {"icy-name: a\0b"s}, {{"icy-name", "a b"}}},
      {"no headers at all", {}, {}},
  };
  for (const auto& c : cases) {
    // Names the row in any failure below, since the checks themselves carry no message.
    SCOPED_TRACE(c.name);
    ResponseHeaders headers;
    std::vector<std::string> lines{"ICY 200 OK"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    AddResponse(headers, lines);
    EXPECT_EQ(headers.Fields(), c.fields);
    EXPECT_EQ(headers.StatusLine(), "ICY 200 OK");
  }
}

TEST(ResponseHeaders, FieldsAndStatusLineAreThoseOfTheLatestResponse) {
  ResponseHeaders headers;
  EXPECT_EQ(headers.Fields(), Fields{});
  EXPECT_EQ(headers.StatusLine(), "");
  // An interim response is replaced like any other, so X-Interim must not show up in the fields of
  // the redirect.
  AddResponse(headers, {"HTTP/1.1 100 Continue", "X-Interim: 1"});
  AddResponse(headers, {"HTTP/1.1 302 Found", "Location: /next", "X-Hop: first"});
  EXPECT_EQ(headers.StatusLine(), "HTTP/1.1 302 Found");
  EXPECT_EQ(headers.Fields(), (Fields{{"Location", "/next"}, {"X-Hop", "first"}}));
  headers.AddLine("HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(headers.StatusLine(), "HTTP/1.0 200 OK");
  EXPECT_EQ(headers.Fields(), Fields{});  // the final response's own headers are not in yet
  headers.AddLine("icy-name: Final\r\n");
  headers.AddLine("\r\n");
  EXPECT_EQ(headers.Fields(), (Fields{{"icy-name", "Final"}}));
}

// Fields come from the capped block, not from the watched values, so a watched header can be
// missing here and still be found by Find.
TEST(ResponseHeaders, FieldsHoldOnlyTheLinesKeptUnderTheCap) {
  ResponseHeaders headers({"icy-metaint"});
  headers.AddLine("HTTP/1.1 200 OK\r\n");
  headers.AddLine("icy-name: First\r\n");
  const std::string filler(1000, 'f');
  for (int i = 0; i < 100; ++i) headers.AddLine("X-Filler: " + filler + "\r\n");
  headers.AddLine("icy-metaint: 8192\r\n");  // watched, yet beyond the cap
  headers.AddLine("\r\n");
  const Fields fields = headers.Fields();
  // Guards front() below and makes sure that at least one filler was kept, or the loop would check
  // nothing.
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(fields.front(), (HeaderField{"icy-name", "First"}));
  for (size_t i = 1; i < fields.size(); ++i) EXPECT_EQ(fields[i], (HeaderField{"X-Filler", filler}));
  EXPECT_EQ(fields.size(), Strings(headers.Block()).size() - 1);  // the block's lines but the status line
  // With 33 bytes taken by the status line, icy-name and the final NUL, 64 fillers fit, which
  // makes 65 fields.
  EXPECT_LT(fields.size(), 66u);                                  // cut at 64 KiB, not at 100 fillers
  EXPECT_EQ(headers.Find("icy-metaint").value_or("?"), "8192");
}

// The code must be exactly three digits, so 20, 2000 and -200 all give 0, the value for no valid
// status. Several blanks before the number are skipped, and the first word is not checked against
// a list of protocols, as ICY passes like HTTP/1.1.
TEST(ParseStatusCode, ReadsTheNumberAfterTheFirstWord) {
  const struct {
    const char* line;
    int status;
  } cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.0 404 Not Found", 404},
      {"ICY 200 OK", 200},
      {"ICY 401 Service Unavailable", 401},
      {"HTTP/2 204", 204},
      {"HTTP/1.1  302  Found", 302},
      {"HTTP/1.1 20 OK", 0},
      {"HTTP/1.1 2000 OK", 0},
      {"HTTP/1.1 abc", 0},
      {"HTTP/1.1", 0},
      {"", 0},
      {"HTTP/1.1 -200 OK", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStatusCode(c.line), c.status) << c.line;
}

}  // namespace
}  // namespace sonavire::engine
