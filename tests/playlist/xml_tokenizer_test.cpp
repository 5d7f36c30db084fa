// The tolerant XML tokenizer: the tokens of a document, markup that is skipped, what a
// sloppy playlist writer leaves behind, entities and attributes.
#include "playlist/xml_tokenizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sonavire::playlist {
namespace {

// Every token as one line: "<name attributes>", "<name attributes/>", "</name>", "'text'"
// (decoded), "[cdata]".
std::vector<std::string> Tokens(std::string_view document) {
  std::vector<std::string> lines;
  XmlTokenizer tokenizer(document);
  while (const std::optional<XmlToken> token = tokenizer.Next()) {
    switch (token->type) {
      case XmlToken::Type::StartTag:
        lines.push_back("<" + std::string(token->name) + std::string(token->attributes) +
                        (token->self_closing ? "/>" : ">"));
        break;
      case XmlToken::Type::EndTag:
        lines.push_back("</" + std::string(token->name) + ">");
        break;
      case XmlToken::Type::Text: {
        std::string text;
        AppendXmlText(text, *token);
        lines.push_back(token->cdata ? "[" + text + "]" : "'" + text + "'");
        break;
      }
    }
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(XmlTokenizer, GivesTagsAndTextAndSkipsDeclarationsCommentsAndDoctype) {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE playlist>"
      "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
      "<!-- <track>not one</track> -->"
      "<title>A &amp; B</title>"
      "<location><![CDATA[http://h/a?x=1&y=<2>]]></location>"
      "<image/><meta rel='x' />"
      "</playlist>";
  EXPECT_EQ(Tokens(document), (Lines{"'\n'", "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">",
                                     "<title>", "'A & B'", "</title>", "<location>", "[http://h/a?x=1&y=<2>]",
                                     "</location>", "<image/>", "<meta rel='x' />", "</playlist>"}));
}

TEST(XmlTokenizer, ToleratesWhatSloppyWritersLeave) {
  const struct {
    std::string document;
    Lines tokens;
  } cases[] = {
      // A '<' that starts no markup is a character; so is a lone '&'.
      {"<t>1 < 2 & 3 <= 4</t>", {"<t>", "'1 < 2 & 3 <= 4'", "</t>"}},
      {"a <", {"'a <'"}},
      {"</ x>", {"'</ x>'"}},
      // A '>' inside a quoted value does not end the tag.
      {"<ref href=\"a>b\"/>", {"<ref href=\"a>b\"/>"}},
      // Unquoted values run to a blank or '>', slashes and all.
      {"<ref href=http://h/x/>t", {"<ref href=http://h/x/>", "'t'"}},
      // A quote that never closes ends at the next '>'.
      {"<ref href=\"http://h/x><b>t</b>", {"<ref href=\"http://h/x>", "<b>", "'t'", "</b>"}},
      // Markup that never ends runs to the end of the text.
      {"a<!-- b <c>", {"'a'"}},
      {"a<![CDATA[b<c>", {"'a'", "[b<c>]"}},
      {"<?xml <c>", {}},
      {"<t a=\"1", {"<t a=\"1>"}},
      {"<t", {"<t>"}},
      {"</t", {"</t>"}},
      // End tags carry nothing but their name; an empty CDATA gives no token.
      {"</t junk>x<![CDATA[]]>", {"</t>", "'x'"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.document), c.tokens) << c.document;
}

TEST(AppendDecodedXml, DecodesTheFiveEntitiesAndCharacterReferences) {
  const struct {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&#65;&#x42;&#X43;&#0000068;", "ABCD"},
      {"&#xE9;&#233;&#x1F600;", "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80"},
      {"&#0;&#xD800;&#x110000;&#9999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Kept as written: unknown names, wrong case, no digits, bad digits, no ';' near.
      {"&nbsp;&AMP;&#;&#x;&#12a;&#xG;", "&nbsp;&AMP;&#;&#x;&#12a;&#xG;"},
      {"?a=1&b=2", "?a=1&b=2"},
      {"&amp", "&amp"},
      {"&#x000000000041;", "&#x000000000041;"},  // longer than any reference we read
      {"&&amp;;", "&&;"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendDecodedXml(out, c.raw);
    EXPECT_EQ(out, c.decoded) << c.raw;
  }
}

TEST(FindAttribute, FindsANameInAnyCaseWithAnyQuoting) {
  const std::string attributes = " HREF = 'http://h/a?x=1&amp;y=2' Title=\"It's\" bare=v/x checked";
  EXPECT_EQ(FindAttribute(attributes, "href"), "http://h/a?x=1&y=2");
  EXPECT_EQ(FindAttribute(attributes, "title"), "It's");
  EXPECT_EQ(FindAttribute(attributes, "BARE"), "v/x");
  EXPECT_EQ(FindAttribute(attributes, "checked"), "");
  EXPECT_EQ(FindAttribute(attributes, "missing"), std::nullopt);
  EXPECT_EQ(FindAttribute(" a=1 a=2", "a"), "1");           // the first of two
  EXPECT_EQ(FindAttribute(" x='h=1' h=2", "h"), "2");       // not inside another's value
  EXPECT_EQ(FindAttribute(" = \" ' href=u", "href"), "u");  // strays skipped
  EXPECT_EQ(FindAttribute(" href=\"unclosed", "href"), "unclosed");
}

TEST(XmlTokenizer, DeepNestingIsJustTokens) {
  std::string document;
  for (int i = 0; i < 200'000; ++i) document += "<a>";
  document += "x";
  size_t count = 0;
  XmlTokenizer tokenizer(document);
  while (tokenizer.Next()) ++count;
  EXPECT_EQ(count, 200'001u);
}

}  // namespace
}  // namespace sonavire::playlist
