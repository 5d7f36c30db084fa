// The document server as a plain socket client sees it (status, headers, bytes, keep-alive,
// hostile heads, shutting down with clients attached), and the playlist files it serves.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "document_server.h"
#include "loopback_client.h"
#include "loopback_fetch.h"
#include "playlist_writer.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Longest wait for a close that should come much sooner; a passing test does not spend it.
constexpr auto kPatience = 10s;

// One document and what a client should see of it. The expected status stands apart from the
// document's own, because a document with status 200 and a location arrives as 302.
struct DocumentCase {
  const char* label;
  Document document;
  int status;
  std::vector<std::pair<std::string, std::string>> expected_headers;
  bool has_content_type;
};

// GoogleTest finds this overload through the namespace of the type, and then names the case by its
// label in failures instead of dumping its bytes.
void PrintTo(const DocumentCase& item, std::ostream* out) { *out << item.label; }

class ServedDocument : public testing::TestWithParam<DocumentCase> {};

// Each case gets a fresh server on its own port, so no document or logged request carries over
// from another case.
TEST_P(ServedDocument, ArrivesWithItsStatusHeadersAndExactBytes) {
  const DocumentCase& item = GetParam();
  DocumentServer server;
  server.Serve("/doc", item.document);
  const FetchedResponse fetched = LoopbackFetch(server.port(), "/doc");
  // A cut-off answer would make the comparisons below misleading, so the test stops here if the
  // body did not arrive whole.
  ASSERT_TRUE(fetched.complete);
  EXPECT_EQ(fetched.status, item.status);
  EXPECT_TRUE(fetched.head.status_line.starts_with("HTTP/1.1 " + std::to_string(item.status) + " "))
      << fetched.head.status_line;
  EXPECT_EQ(fetched.body, item.document.body);
  // The length is checked for bodiless documents too: the redirects and the empty playlist must
  // announce "0" rather than leave the header out.
  EXPECT_EQ(fetched.head.value("Content-Length"), std::to_string(item.document.body.size()));
  EXPECT_EQ(fetched.head.value("Content-Type").has_value(), item.has_content_type);
  // For an untyped document the header must be absent, which the line above has checked, so there
  // is no value to compare.
  if (item.has_content_type) {
    EXPECT_EQ(fetched.head.value("Content-Type"), item.document.content_type);
  }
  for (const auto& [name, value] : item.expected_headers) {
    EXPECT_EQ(fetched.head.value(name), value) << name;
  }
}

// The untyped body is built with an explicit length of 18 (5 letters, the NUL, 10 more characters,
// CR and LF), because a plain C string would end at the NUL and hide a server that truncates
// there. The two redirects cover both status rules: a default 200 becomes 302, and a chosen 301 is
// kept, with an absolute and a relative location sent as given.
INSTANTIATE_TEST_SUITE_P(
    Documents, ServedDocument,
    testing::Values(
        DocumentCase{"Typed", {.content_type = "audio/x-scpls", .body = "[playlist]\r\n"}, 200, {}, true},
        DocumentCase{"Untyped", {.body = std::string("bytes\0with a NUL\r\n", 18)}, 200, {}, false},
        DocumentCase{"ExtraHeaders",
                     {.content_type = "text/plain",
                      .body = "x",
                      .headers = {{"X-One", "1"}, {"Cache-Control", "no-cache"}}},
                     200,
                     {{"X-One", "1"}, {"Cache-Control", "no-cache"}},
                     true},
        DocumentCase{
            "ServerError", {.status = 500, .content_type = "text/html", .body = "<p>oops"}, 500, {}, true},
        DocumentCase{"RedirectBy302",
                     {.location = "http://127.0.0.1:1/elsewhere"},
                     302,
                     {{"Location", "http://127.0.0.1:1/elsewhere"}},
                     false},
        DocumentCase{"RedirectBy301",
                     {.status = 301, .location = "/relative.pls"},
                     301,
                     {{"Location", "/relative.pls"}},
                     false},
        DocumentCase{"Empty", {.content_type = "audio/x-mpegurl"}, 200, {}, true}),
    [](const testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.label); });

// Two documents share a path and differ only in the query, so the body that comes back tells which
// lookup matched.
TEST(DocumentServer, AnswersUnknownPathsWith404AndMatchesByPathOrWholeTarget) {
  DocumentServer server;
  server.Serve("/list.m3u", {.body = "by path"});
  server.Serve("/list.m3u?exact=1", {.body = "by target"});
  EXPECT_EQ(LoopbackFetch(server.port(), "/missing.pls").status, 404);
  // A trailing slash makes a different path; the lookup is exact and does no normalising.
  EXPECT_EQ(LoopbackFetch(server.port(), "/list.m3u/").status, 404);
  EXPECT_EQ(LoopbackFetch(server.port(), "/list.m3u?other=2").body, "by path");
  EXPECT_EQ(LoopbackFetch(server.port(), "/list.m3u?exact=1").body, "by target");

  // Serving the same path again replaces the document, and removing it then brings back the 404.
  // The entry with "?exact=1" is still there, but a request without that query does not reach it.
  server.Serve("/list.m3u", {.body = "replaced"});
  EXPECT_EQ(LoopbackFetch(server.port(), "/list.m3u").body, "replaced");
  server.Remove("/list.m3u");
  EXPECT_EQ(LoopbackFetch(server.port(), "/list.m3u").status, 404);
}

TEST(DocumentServer, RecordsRequestsInOrderAndCountsThemPerPath) {
  DocumentServer server;
  server.Serve("/a.pls", {.body = "a"});
  // The fetches run one after another on this thread, so the order of arrival is the order of this
  // list. "/b.xspf" is not served: a 404 must be logged like any other answer.
  for (const char* target : {"/a.pls", "/b.xspf", "/a.pls?again=1", "/a.pls"}) {
    LoopbackFetch(server.port(), target);
  }
  EXPECT_EQ(server.requested_paths(), (std::vector<std::string>{"/a.pls", "/b.xspf", "/a.pls", "/a.pls"}));
  // Two plain requests and the one with "?again=1" make 3, since the query is left out of the
  // comparison.
  EXPECT_EQ(server.request_count("/a.pls"), 3);
  EXPECT_EQ(server.request_count("/b.xspf"), 1);
  EXPECT_EQ(server.request_count("/c.asx"), 0);
  const std::vector<AnsweredRequest> requests = server.requests();
  // Must hold before the indexing below, which reaches element 3.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].status, 404);
  // The log keeps the query that requested_paths() leaves out.
  EXPECT_EQ(requests[2].target, "/a.pls?again=1");
  EXPECT_TRUE(requests[0].head.starts_with("GET /a.pls HTTP/1.0\r\n"));
  // Less or equal, because two quick requests may read the same clock value.
  EXPECT_LE(requests[0].at, requests[3].at);
}

// Two pipelined HTTP/1.1 requests on one connection are both answered on it, each with its
// length, and the connection stays open until the client closes; HTTP/1.0 and
// "Connection: close" end it after one answer.
TEST(DocumentServer, KeepsHttp11ConnectionsOpenBetweenRequests) {
  DocumentServer server;
  server.Serve("/one", {.body = "first"});
  server.Serve("/two", {.body = "second!"});
  LoopbackClient client(server.port());
  // Both heads go out in one write, so the server may read the second along with the first and
  // must keep those bytes for its next answer.
  client.send_raw("GET /one HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /two HTTP/1.1\r\nHost: x\r\n\r\n");
  // The connection is meant to stay open, so there is no close to wait for; the client reads for a
  // fixed time that leaves room for both answers.
  client.read_for(500ms);
  EXPECT_FALSE(client.closed_by_server());
  const std::string received = client.received();
  // The search starts at 1 to pass over the first answer's own status line at 0.
  const size_t second = received.find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(second, std::string::npos) << received;
  // The first answer must stop exactly after its 5 body bytes, with the second status line
  // following at once; a stray byte between them would break the framing for a real client.
  EXPECT_TRUE(received.substr(0, second).ends_with("Content-Length: 5\r\n\r\nfirst"));
  EXPECT_TRUE(received.ends_with("Content-Length: 7\r\n\r\nsecond!"));
  EXPECT_EQ(server.requested_paths(), (std::vector<std::string>{"/one", "/two"}));

  // The same connection is used a third time, now asking for the close that read_to_close waits
  // for.
  client.send_raw("GET /one HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(client.read_to_close(kPatience));
  EXPECT_NE(client.received().find("Connection: close\r\n"), std::string::npos);
  // The last request still carries connection number 1, so all three were answered on the first
  // connection and none opened a new one.
  EXPECT_EQ(server.requests().back().connection, 1);
}

TEST(DocumentServer, HeadGivesTheLengthWithoutTheBodyAndOtherMethodsAre405) {
  DocumentServer server;
  server.Serve("/big", {.content_type = "text/plain", .body = std::string(5000, 'x')});
  // The HEAD answer must announce the 5000 bytes a GET would bring, yet send none of them.
  const FetchedResponse head = LoopbackFetch(server.port(), "/big", kPatience, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.head.value("Content-Length"), "5000");
  EXPECT_TRUE(head.body.empty());
  // The path exists, so the 405 comes from the method alone; the Allow header lists what would
  // work.
  const FetchedResponse post = LoopbackFetch(server.port(), "/big", kPatience, "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.head.value("Allow"), "GET, HEAD");
}

// Each bad client has its own scope, so its socket is gone before the next one connects.
TEST(DocumentServer, RefusesHostileHeadsAndClosesTheConnection) {
  DocumentServer server;
  server.Serve("/x", {.body = "x"});
  {
    LoopbackClient client(server.port());
    // 70 KiB of one header with no blank line after it: the head never ends, so the server has to
    // give up on size rather than wait for the rest.
    client.send_raw("GET /x HTTP/1.1\r\nX-Long: " + std::string(70 * 1024, 'a'));
    EXPECT_TRUE(client.read_to_close(kPatience));
    EXPECT_TRUE(client.received().starts_with("HTTP/1.1 431 ")) << client.received().substr(0, 40);
  }
  {
    LoopbackClient client(server.port());
    // This head is complete, ending in a blank line, but its request line has no target or
    // version, which gives 400 instead of 431.
    client.send_raw("NONSENSE\r\n\r\n");
    EXPECT_TRUE(client.read_to_close(kPatience));
    EXPECT_TRUE(client.received().starts_with("HTTP/1.1 400 ")) << client.received();
  }
  EXPECT_EQ(LoopbackFetch(server.port(), "/x").body, "x");  // still serving
}

// Covers three states a connection can be in at shutdown: nothing sent, a head cut off in the
// middle, and one answered request with the connection kept open. A thread blocked reading from
// any of them must not hold up the destructor.
TEST(DocumentServer, ShutsDownPromptlyWithIdleAndHalfSentClients) {
  // Held by pointer so that reset() below runs the destructor at a point the test can time.
  auto server = std::make_unique<DocumentServer>();
  server->Serve("/x", {.body = "x"});
  LoopbackClient idle(server->port());
  LoopbackClient half(server->port());
  half.send_raw("GET /x HTTP/1.1\r\nHost:");
  LoopbackClient kept(server->port());
  kept.send_raw("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  // Gives the server time to answer, so this connection is waiting for its next request when the
  // server goes.
  kept.read_for(200ms);
  const auto started = Clock::now();
  server.reset();
  // One second is far below kPatience: a destructor that waited for its clients to leave would
  // fail here, since they are still connected.
  EXPECT_LT(Clock::now() - started, 1s);
  EXPECT_TRUE(idle.read_to_close(kPatience));
  EXPECT_TRUE(kept.read_to_close(kPatience));
}

// Each kind written from the same entries: a title with every XML special character, a
// relative URL and one with a query.
struct WriterCase {
  PlaylistKind kind;
  const char* expected;
};

void PrintTo(const WriterCase& item, std::ostream* out) { *out << PlaylistKindName(item.kind); }

class WrittenPlaylist : public testing::TestWithParam<WriterCase> {};

// The second entry has no title, and the formats differ there: Pls omits Title2, ExtendedM3u keeps
// the comma with nothing after it, and Xspf and Asx leave out the title element. Pls and both M3u
// kinds write "&" and quotes as they are, while the XML kinds escape them in URLs and titles
// alike.
TEST_P(WrittenPlaylist, HoldsEveryEntryInOrderAsThatFormatSpellsIt) {
  const std::vector<PlaylistEntry> entries = {
      {"http://127.0.0.1:8000/stream?a=1&b=2", "Tone & \"Co\" <live> it's"},
      {"../relative/stream", ""},
  };
  EXPECT_EQ(WritePlaylist(GetParam().kind, entries), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WrittenPlaylist,
    testing::Values(WriterCase{PlaylistKind::Pls,
                               "[playlist]\nNumberOfEntries=2\n"
                               "File1=http://127.0.0.1:8000/stream?a=1&b=2\n"
                               "Title1=Tone & \"Co\" <live> it's\nLength1=-1\n"
                               "File2=../relative/stream\nLength2=-1\nVersion=2\n"},
                    WriterCase{PlaylistKind::M3u,
                               "http://127.0.0.1:8000/stream?a=1&b=2\n../relative/stream\n"},
                    WriterCase{PlaylistKind::ExtendedM3u,
                               "#EXTM3U\n#EXTINF:-1,Tone & \"Co\" <live> it's\n"
                               "http://127.0.0.1:8000/stream?a=1&b=2\n#EXTINF:-1,\n../relative/stream\n"},
                    WriterCase{PlaylistKind::Xspf,
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
                               "  <trackList>\n"
                               "    <track>\n"
                               "      <location>http://127.0.0.1:8000/stream?a=1&amp;b=2</location>\n"
                               "      <title>Tone &amp; &quot;Co&quot; &lt;live&gt; it&apos;s</title>\n"
                               "    </track>\n"
                               "    <track>\n"
                               "      <location>../relative/stream</location>\n"
                               "    </track>\n"
                               "  </trackList>\n"
                               "</playlist>\n"},
                    WriterCase{PlaylistKind::Asx,
                               "<asx version=\"3.0\">\n"
                               "  <entry>\n"
                               "    <title>Tone &amp; &quot;Co&quot; &lt;live&gt; it&apos;s</title>\n"
                               "    <ref href=\"http://127.0.0.1:8000/stream?a=1&amp;b=2\"/>\n"
                               "  </entry>\n"
                               "  <entry>\n"
                               "    <ref href=\"../relative/stream\"/>\n"
                               "  </entry>\n"
                               "</asx>\n"}),
    [](const testing::TestParamInfo<WriterCase>& info) {
      // GoogleTest builds the test name from this, so each kind's name must be unique and free of
      // spaces and punctuation.
      return std::string(PlaylistKindName(info.param.kind));
    });

TEST(PlaylistWriter, LineEndsAndByteOrderMarkFollowTheStyle) {
  const std::vector<PlaylistEntry> entries = {{"http://a/1", "One"}};
  // The mark is the three bytes EF BB BF, written once before the first line and not followed by a
  // line end.
  EXPECT_EQ(WritePlaylist(PlaylistKind::ExtendedM3u, entries, {.line_end = "\r\n", .byte_order_mark = true}),
            "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,One\r\nhttp://a/1\r\n");
  // With a lone CR as line end, one LF anywhere would show a line that ignored the style.
  const std::string pls = WritePlaylist(PlaylistKind::Pls, entries, {.line_end = "\r"});
  EXPECT_EQ(pls.find('\n'), std::string::npos);
  EXPECT_TRUE(pls.starts_with("[playlist]\rNumberOfEntries=1\r"));
}

// A playlist document served by the server arrives with its kind's type, byte for byte.
TEST(PlaylistWriter, DocumentsCarryTheirKindsContentType) {
  DocumentServer server;
  // The entry's URL comes from the running server, so it holds the port actually bound.
  const std::vector<PlaylistEntry> entries = {{server.url("/stream"), "Here"}};
  for (const PlaylistKind kind : kAllPlaylistKinds) {
    const std::string path = "/list" + std::string(PlaylistExtension(kind));
    // Served and fetched within one pass, so kinds with the same extension would only replace a
    // document already checked.
    server.Serve(path, PlaylistDocument(kind, entries));
    const FetchedResponse fetched = LoopbackFetch(server.port(), path);
    EXPECT_EQ(fetched.head.value("Content-Type"), PlaylistContentType(kind));
    EXPECT_EQ(fetched.body, WritePlaylist(kind, entries));
    EXPECT_NE(fetched.body.find(server.url("/stream")), std::string::npos);
  }
}

}  // namespace
}  // namespace sonavire::test
