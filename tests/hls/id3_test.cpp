// ID3v2 tags as they come at the start of HLS segments and in timed metadata, written by
// a writer of their own (id3_writer.h): each version and text encoding, the frames a
// player shows, unsynchronisation, extended headers and footers, several tags in a row,
// cut-off tags, and bytes that are not a tag.
#include "hls/id3.h"

#include <gtest/gtest.h>

#include "hls/id3_genre.h"
#include "hls/id3_text.h"

#include <string>
#include <vector>

#include "id3_writer.h"

namespace sonavire::hls {
namespace {

using namespace id3_writer;

// Tests pass temporaries here and look at the result afterwards, so an Id3Tags has to own its
// strings and bytes and not point into the input.
Id3Tags Read(const Bytes& bytes) { return ReadId3Tags(bytes); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) Append(out, part);
  return out;
}

// The start of an ADTS frame: what follows the tags in a packed-audio segment.
const Bytes kAdts = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x21, 0x00, 0x49};

TEST(ReadId3Tags, EveryVersionAndEncoding) {
  struct Case {
    int version;
    TextForm form;
    std::u32string title;
  };
  const std::u32string latin = U"Caf\u00E9 \u00FF\u00E0 \u00C6on";  // ÿà is a sync pattern once written
  const std::u32string wide = U"\u65E5\u672C \U0001F3B5 \u00E9";
  const std::vector<Case> cases = {
      {2, {0}, latin},
      {2, {1, false}, wide},
      {2, {1, true}, wide},
      {3, {0}, latin},
      {3, {1, false}, wide},
      {3, {1, true}, wide},
      {3, {1, false, false}, wide},
      {4, {0}, latin},
      {4, {1, false}, wide},
      {4, {1, true}, wide},
      {4, {2}, wide},
      {4, {3}, wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version 2." + std::to_string(c.version) + ", encoding " + std::to_string(c.form.encoding) +
                 (c.form.big_endian ? " big-endian" : "") + (c.form.byte_order_mark ? "" : " without BOM"));
    const bool old = c.version == 2;
    const Bytes tag =
        Tag(c.version,
            Concat({Frame(c.version, old ? "TT2" : "TIT2", TextFrameData({c.title}, c.form)),
                    Frame(c.version, old ? "TP1" : "TPE1", TextFrameData({U"Artist"}, c.form, true))}));
    const Id3Tags tags = Read(Concat({tag, kAdts}));
    EXPECT_EQ(tags.size, tag.size());
    EXPECT_FALSE(tags.truncated);
    EXPECT_EQ(tags.tag_count, 1u);
    EXPECT_EQ(tags.title, Utf8(c.title));
    EXPECT_EQ(tags.artist, "Artist");
    EXPECT_EQ(Id3TitleOf(tags), "Artist - " + Utf8(c.title));
  }
}

TEST(ReadId3Tags, OfAStringListTheFirstStringIsKept) {
  for (const uint8_t encoding : {0, 1, 2, 3}) {
    const TextForm form{encoding};
    // The separator is two zero bytes for encodings 1 and 2 and one for 0 and 3. With encoding 1
    // the writer puts a byte order mark before each string, so the reader has to remove it from
    // the TXXX value as well as from the description.
    const Bytes tag = Tag(4, Concat({Frame(4, "TPE1", TextFrameData({U"First", U"Second", U"Third"}, form)),
                                     Frame(4, "TXXX", UserTextData(U"note", U"one", form))}));
    const Id3Tags tags = Read(tag);
    EXPECT_EQ(tags.artist, "First") << int{encoding};
    ASSERT_EQ(tags.user_texts.size(), 1u);
    EXPECT_EQ(tags.user_texts[0], (Id3UserText{"note", "one"}));
  }
  // A UTF-16 value that has a 0x00 0x00 across two characters is not cut there.
  const Bytes tag = Tag(3, Frame(3, "TIT2", TextFrameData({U"\u0100\u0001"}, TextForm{1, true})));
  // After the mark FE FF the bytes are 01 00 00 01. The two zeros in the middle belong to
  // different characters, so a search for the terminator has to move in steps of two bytes from
  // the start of the text.
  EXPECT_EQ(Read(tag).title, Utf8(U"\u0100\u0001"));
}

TEST(ReadId3Tags, TheFramesARadioPlayerReads) {
  const TextForm utf8{3};
  const Bytes tag = Tag(
      4, Concat({
             Frame(4, "TRSO", TextFrameData({U"Owner Inc"}, utf8)),
             Frame(4, "TRSN", TextFrameData({U"Radio Example"}, utf8)),
             Frame(4, "TRSO", TextFrameData({U"Later Owner"}, utf8)),
             Frame(4, "TXXX", UserTextData(U"comment", U"plain", utf8)),
             Frame(4, "PRIV", TimestampData(0xFFFFFFFE'00000123ull)),  // bits over 33 are not the timestamp
             Frame(4, "PRIV", PrivateData("com.example.other", {1, 2, 3, 0})),
             Frame(4, "COMM", Bytes{3, 'e', 'n', 'g', 0, 'x'}),
             Frame(4, "APIC", Bytes(300, 0xAB)),
         }));
  const Id3Tags tags = Read(tag);
  EXPECT_EQ(tags.station, "Radio Example");  // TRSN before TRSO, whatever the order
  EXPECT_EQ(tags.station_name, "Radio Example");
  EXPECT_EQ(tags.station_owner, "Later Owner");
  EXPECT_EQ(tags.genre, "");
  EXPECT_EQ(tags.transport_stream_timestamp, 0x0'00000123ull);
  ASSERT_EQ(tags.private_frames.size(), 2u);
  EXPECT_EQ(tags.private_frames[0].owner, kTransportStreamTimestampOwner);
  EXPECT_EQ(tags.private_frames[0].data.size(), 8u);
  EXPECT_EQ(tags.private_frames[1], (Id3Private{"com.example.other", {1, 2, 3, 0}}));
  ASSERT_EQ(tags.user_texts.size(), 1u);
  EXPECT_EQ(tags.stream_title, "");
  EXPECT_EQ(Id3TitleOf(tags), "");

  const Id3Tags owner_only = Read(Tag(3, Frame(3, "TRSO", TextFrameData({U"Owner"}, TextForm{0}))));
  EXPECT_EQ(owner_only.station, "Owner");
  EXPECT_EQ(owner_only.station_name, "");
  EXPECT_EQ(owner_only.station_owner, "Owner");
  // A 33-bit timestamp at its largest, and a timestamp PRIV of the wrong size.
  EXPECT_EQ(Read(Tag(4, Frame(4, "PRIV", TimestampData((1ull << 33) - 1)))).transport_stream_timestamp,
            (1ull << 33) - 1);
  EXPECT_EQ(Read(Tag(4, Frame(4, "PRIV", PrivateData(kTransportStreamTimestampOwner, {1, 2, 3}))))
                .transport_stream_timestamp,
            std::nullopt);
}

TEST(ReadId3Tags, TheStationsNameOwnerAndGenreInEachVersion) {
  // What a station's segments carry besides the title, in each encoding and tag version
  // (2.2 has a genre frame, TCO, but no station frames).
  for (const uint8_t encoding : {0, 1, 2, 3}) {
    const TextForm form{encoding};
    for (const int version : {3, 4}) {
      if (version == 3 && encoding > 1) continue;  // 2.3 knows Latin-1 and UTF-16 only
      SCOPED_TRACE("version 2." + std::to_string(version) + ", encoding " + std::to_string(encoding));
      const Bytes tag =
          Tag(version, Concat({Frame(version, "TIT2", TextFrameData({U"Song"}, form)),
                               Frame(version, "TRSN", TextFrameData({U"Caf\u00E9 Radio"}, form)),
                               Frame(version, "TRSO", TextFrameData({U"Owner"}, form)),
                               Frame(version, "TCON", TextFrameData({U"Jazz"}, form))}));
      const Id3Tags tags = Read(Concat({tag, kAdts}));
      EXPECT_EQ(tags.size, tag.size());
      EXPECT_EQ(tags.station_name, "Caf\xC3\xA9 Radio");
      EXPECT_EQ(tags.station_owner, "Owner");
      EXPECT_EQ(tags.genre, "Jazz");
      EXPECT_EQ(Id3TitleOf(tags), "Song");  // the station's frames are no title
    }
    EXPECT_EQ(Read(Tag(2, Frame(2, "TCO", TextFrameData({U"(17)"}, form)))).genre, "Rock");
  }
  // A genre by ID3v1 number, in a tag of its own after the title's, as timed metadata has it.
  const Bytes two = Concat({Tag(4, Frame(4, "TIT2", TextFrameData({U"Song"}, TextForm{3}))),
                            Tag(4, Frame(4, "TCON", TextFrameData({U"8"}, TextForm{3})))});
  EXPECT_EQ(Read(two).genre, "Jazz");
  EXPECT_EQ(Read(two).title, "Song");
}

// What is no character in a UTF-16 string shows as U+FFFD, a half unit at its end too: a
// frame that says it holds those bytes lost something, and the reader should see that.
TEST(TakeId3String, Utf16ThatIsNoTextShowsAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* label;
    Bytes bytes;
    Id3Encoding encoding;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a pair", {0xFF, 0xFE, 0x3C, 0xD8, 0xB5, 0xDF}, Id3Encoding::Utf16, "\xF0\x9F\x8E\xB5"},
      {"a lone high surrogate", {0xFF, 0xFE, 0x3C, 0xD8, 'a', 0}, Id3Encoding::Utf16, fffd + "a"},
      {"a lone low surrogate, big-endian", {0xDF, 0xB5, 0, 'a'}, Id3Encoding::Utf16Be, fffd + "a"},
      {"a half unit at the end", {0xFF, 0xFE, 'a', 0, 'b'}, Id3Encoding::Utf16, "a" + fffd},
      {"Latin-1", {'c', 'a', 'f', 0xE9}, Id3Encoding::Latin1, "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    std::span<const uint8_t> rest(c.bytes);
    EXPECT_EQ(TakeId3String(rest, c.encoding), c.text) << c.label;
    EXPECT_TRUE(rest.empty()) << c.label;
  }
}

TEST(Id3GenreName, TextNumbersAndReferences) {
  const struct {
    std::string_view tcon;
    std::string_view genre;
  } cases[] = {
      {"Jazz", "Jazz"},
      {"  Smooth Jazz ", "Smooth Jazz"},  // blanks around it dropped
      {"0", "Blues"},
      {"79", "Hard Rock"},
      {"125", "Dance Hall"},
      {"(17)", "Rock"},
      {"(17)(8)", "Rock"},               // references alone: the first one
      {"(999)(8)", "Jazz"},              // the first one known
      {"(17)Indie Rock", "Indie Rock"},  // a refinement wins
      {"(RX)", "Remix"},
      {"(CR)", "Cover"},
      {"(RX)(8)", "Remix"},
      {"((Parens)", "(Parens)"},  // "((" starts a text with "("
      {"(17)((Parens)", "(Parens)"},
      {"(17", "(17"},  // not a reference: kept as it came
      {"126", "126"},  // past the table: kept
      {"(999)", "(999)"},
      {"1234", "1234"},
      {"-1", "-1"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Id3GenreName(c.tcon), c.genre) << "'" << c.tcon << "'";
}

TEST(ReadId3Tags, StreamTitlesInUserTextAndPrivateFrames) {
  const TextForm latin{0};
  struct Case {
    int version;
    Bytes frame;
    std::string stream_title;
  };
  const Bytes icy_text = {'S', 't',  'r', 'e', 'a', 'm', 'T', 'i',  't', 'l', 'e',
                          '=', '\'', 'X', ' ', '-', ' ', 'Y', '\'', ';', 0};
  const Bytes unended_text = {'S', 't', 'r', 'e',  'a', 'm',  'T', 'i', 't',
                              'l', 'e', '=', '\'', 'Z', '\'', 0,   0};
  const std::vector<Case> cases = {
      {4, Frame(4, "TXXX", UserTextData(U"StreamTitle", U"Artist - Song", latin)), "Artist - Song"},
      {4, Frame(4, "TXXX", UserTextData(U"stream_title", U"A - B", latin)), "A - B"},
      {3, Frame(3, "TXXX", UserTextData(U"Stream Title", U"A - B", latin)), "A - B"},
      {2, Frame(2, "TXX", UserTextData(U"STREAMTITLE", U"Old - Tag", latin)), "Old - Tag"},
      {4, Frame(4, "TXXX", UserTextData(U"title", U"Not the stream title", latin)), ""},
      {4, Frame(4, "TXXX", UserTextData(U"ICY", U"StreamTitle='It''s - Here';StreamUrl='';", latin)),
       "It''s - Here"},
      {4, Frame(4, "PRIV", PrivateData("com.station.icy", icy_text)), "X - Y"},
      {3, Frame(3, "PRIV", PrivateData("icy", unended_text)), "Z"},        // no "';": up to the closing quote
      {4, Frame(4, "PRIV", PrivateData("StreamTitle='owner';", {})), ""},  // the owner is no title
  };
  for (const Case& c : cases) {
    const Id3Tags tags = Read(Tag(c.version, c.frame));
    EXPECT_EQ(tags.stream_title, c.stream_title) << c.stream_title;
    if (!c.stream_title.empty()) {
      EXPECT_EQ(Id3TitleOf(tags), c.stream_title);
    }
  }
}

TEST(Id3TitleOf, ArtistAndTitleBeforeTheStreamTitle) {
  struct Case {
    std::string title, artist, stream_title, shown;
  };
  // A title is enough without an artist, but an artist alone gives way to the stream title and is
  // shown only when there is nothing else.
  const std::vector<Case> cases = {
      {"Song", "Band", "Other - Thing", "Band - Song"},
      {"Song", "", "Other - Thing", "Song"},
      {"", "Band", "Other - Thing", "Other - Thing"},
      {"", "Band", "", "Band"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // The fields are set by hand, so this checks the choice between them without the reader.
    Id3Tags tags;
    tags.title = c.title;
    tags.artist = c.artist;
    tags.stream_title = c.stream_title;
    EXPECT_EQ(Id3TitleOf(tags), c.shown);
  }
}

TEST(ReadId3Tags, UnsynchronisationExtendedHeadersFootersAndPadding) {
  const std::u32string sync_title =
      U"\u00FF\u00E0\u00FF\u00FF\u0000x\u00FF";  // FF E0, FF FF, FF 00, FF at the end
  const TextForm latin{0};
  struct Case {
    const char* what;
    Bytes tag;
  };
  const Bytes frames3 = Frame(3, "TIT2", TextFrameData({sync_title}, latin));
  const Bytes frames2 = Frame(2, "TT2", TextFrameData({sync_title}, latin));
  const std::vector<Case> cases = {
      {"2.2, whole tag", Tag(2, frames2, {.unsynchronised = true})},
      {"2.3, whole tag", Tag(3, frames3, {.unsynchronised = true})},
      {"2.3, whole tag with an extended header",
       Tag(3, frames3, {.unsynchronised = true, .extended_header = true, .padding = 7})},
      {"2.3, extended header and padding", Tag(3, frames3, {.extended_header = true, .padding = 100})},
      {"2.4, each frame",
       Tag(4, Frame(4, "TIT2", TextFrameData({sync_title}, latin), {.unsynchronised = true}),
           {.unsynchronised = true})},
      {"2.4, a frame with a data length indicator and grouping",
       Tag(4, Frame(4, "TIT2", TextFrameData({sync_title}, latin),
                    {.group = 0xFF, .data_length_indicator = true, .unsynchronised = true}))},
      {"2.4, extended header, footer, padding",
       Tag(4, Frame(4, "TIT2", TextFrameData({sync_title}, latin)),
           {.extended_header = true, .footer = true, .padding = 33})},
      {"2.4, a plain frame size",
       Tag(4, Frame(4, "TIT2", TextFrameData({std::u32string(200, U'a') + sync_title}, latin),
                    {.plain_size = true}))},
  };
  for (const Case& c : cases) {
    const Id3Tags tags = Read(Concat({c.tag, kAdts}));
    EXPECT_EQ(tags.size, c.tag.size()) << c.what;
    const std::string expected = c.what == std::string("2.4, a plain frame size")
                                     ? std::string(200, 'a') + Utf8(U"\u00FF\u00E0\u00FF\u00FF")
                                     : Utf8(U"\u00FF\u00E0\u00FF\u00FF");  // the NUL ends the first value
    EXPECT_EQ(tags.title, expected) << c.what;
  }
  // The writer did insert zero bytes: the tags really were unsynchronised.
  EXPECT_GT(Tag(3, frames3, {.unsynchronised = true}).size(), Tag(3, frames3).size());
}

TEST(ReadId3Tags, CompressedAndEncryptedFramesAreSkippedTheRestIsRead) {
  const TextForm utf8{3};
  for (const int version : {3, 4}) {
    const Bytes tag =
        Tag(version, Concat({
                         Frame(version, "TIT2", TextFrameData({U"hidden"}, utf8), {.compressed = true}),
                         Frame(version, "TPE1", TextFrameData({U"secret"}, utf8), {.encrypted = true}),
                         Frame(version, "TIT2", TextFrameData({U"Shown"}, utf8), {.group = 7}),
                         Frame(version, "TPE1", TextFrameData({U"Band"}, utf8)),
                     }));
    const Id3Tags tags = Read(tag);
    EXPECT_EQ(tags.title, "Shown") << version;
    EXPECT_EQ(tags.artist, "Band") << version;
    EXPECT_EQ(tags.size, tag.size());
  }
  // A compressed 2.2 tag is skipped whole.
  Bytes compressed = Tag(2, Frame(2, "TT2", TextFrameData({U"x"}, TextForm{0})));
  compressed[5] |= 0x40;
  const Id3Tags tags = Read(compressed);
  EXPECT_EQ(tags.size, compressed.size());
  EXPECT_EQ(tags.title, "");
}

TEST(ReadId3Tags, SeveralTagsInARowTheLastFrameOfAKindWins) {
  const TextForm utf8{3};
  const Bytes first =
      Tag(4, Concat({Frame(4, "PRIV", TimestampData(900000)), Frame(4, "TIT2", TextFrameData({U"Old"}, utf8)),
                     Frame(4, "TPE1", TextFrameData({U"Band"}, utf8))}));
  const Bytes second = Tag(3, Frame(3, "TIT2", TextFrameData({U"New"}, TextForm{1})), {.padding = 20});
  const Bytes third = Tag(2, Frame(2, "TXX", UserTextData(U"StreamTitle", U"S", TextForm{0})));
  const Id3Tags tags = Read(Concat({first, second, third, kAdts}));
  EXPECT_EQ(tags.tag_count, 3u);
  EXPECT_EQ(tags.size, first.size() + second.size() + third.size());
  EXPECT_EQ(tags.title, "New");
  EXPECT_EQ(tags.artist, "Band");
  EXPECT_EQ(tags.stream_title, "S");
  EXPECT_EQ(tags.transport_stream_timestamp, 900000u);
  EXPECT_EQ(Id3TitleOf(tags), "Band - New");
}

TEST(ReadId3Tags, TimedMetadataIsOneWholeTag) {
  // The payload of an MPEG-TS timed-metadata packet: one tag, nothing before or after.
  const Bytes tag = Tag(4, Concat({Frame(4, "TXXX", UserTextData(U"StreamTitle", U"Live - Now", TextForm{3})),
                                   Frame(4, "PRIV", TimestampData(123456789))}));
  // No audio follows, so the reader has to accept a tag that ends exactly where the buffer does.
  const Id3Tags tags = Read(tag);
  EXPECT_EQ(tags.size, tag.size());
  EXPECT_FALSE(tags.truncated);
  EXPECT_EQ(Id3TitleOf(tags), "Live - Now");
  EXPECT_EQ(tags.transport_stream_timestamp, 123456789u);
}

TEST(ReadId3Tags, CutOffTagsSayHowManyBytesAreNeeded) {
  const TextForm utf8{3};
  const Bytes first = Tag(4, Concat({Frame(4, "TIT2", TextFrameData({U"Title"}, utf8)),
                                     Frame(4, "TPE1", TextFrameData({U"Band"}, utf8))}));
  const Bytes second = Tag(3, Frame(3, "TRSN", TextFrameData({U"Station"}, utf8)));
  const Bytes whole = Concat({first, second});
  // The tag header, the frame header, the encoding byte and the five letters of "Title" make 26
  // bytes.
  const size_t title_frame_end = 10 + 10 + 1 + 5;
  // The loop starts at 1 because an empty buffer is not a cut-off tag: the next test expects size
  // 0 for it and no truncation.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    const Id3Tags tags = ReadId3Tags(std::span<const uint8_t>(whole).first(cut));
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // A buffer that ends right after the first tag holds one whole tag: nothing is missing.
    EXPECT_EQ(tags.truncated, cut != first.size());
    // The first tag has 41 bytes and both together have 69. A cut at 5 needs 10, enough for a
    // header; at 30 the header is known and 41 are needed; at 45 the second header needs 51; at 55
    // its size is known too and the answer is 69. The size counts from the start of the buffer and
    // may thus exceed its length while truncated is set.
    const size_t needed = cut < 10                  ? 10
                          : cut <= first.size()     ? first.size()
                          : cut < first.size() + 10 ? first.size() + 10
                                                    : whole.size();
    EXPECT_EQ(tags.size, needed);
    EXPECT_EQ(tags.title, cut >= title_frame_end ? "Title" : "");  // what fits is read
    // The station frame ends with the last byte of the second tag, so no cut in this loop holds it
    // whole.
    EXPECT_EQ(tags.station, "");
  }
  EXPECT_FALSE(ReadId3Tags(whole).truncated);
  EXPECT_EQ(ReadId3Tags(whole).station, "Station");
  // A frame that claims more than its tag has is not read.
  Bytes oversized = Tag(4, Frame(4, "TIT2", TextFrameData({U"Title"}, utf8)));
  // The frame starts at offset 10 and its size is in bytes 14 to 17, so this is the lowest one. It
  // now claims 127 bytes where 6 are left. The tag itself is complete, so more input would not
  // help and truncated stays false.
  oversized[10 + 7] = 0x7F;  // the frame's size
  const Id3Tags tags = Read(oversized);
  EXPECT_EQ(tags.title, "");
  EXPECT_EQ(tags.size, oversized.size());
  EXPECT_FALSE(tags.truncated);
}

TEST(ReadId3Tags, BytesThatAreNotATag) {
  const Bytes good = Tag(4, Frame(4, "TIT2", TextFrameData({U"T"}, TextForm{3})));
  // Changes one byte in a copy of the good tag. Index 0 is the first letter, 3 the version, 4 the
  // revision, and 6 to 9 hold the size.
  auto with = [&](size_t index, uint8_t value) {
    Bytes bytes = good;
    bytes[index] = value;
    return bytes;
  };
  // The last case has only four bytes, but its version 9 already rules out a tag. It must not be
  // reported as cut off, or a caller would wait for bytes that cannot help.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"nothing", {}},
      {"ADTS", kAdts},
      {"an ID3v1 tag", Bytes{'T', 'A', 'G', 'x', 'y', 'z', 0, 0, 0, 0, 0, 0}},
      {"version 2.5", with(3, 5)},
      {"version 2.1", with(3, 1)},
      {"revision 0xFF", with(4, 0xFF)},
      {"a size byte over 0x7F", with(8, 0x80)},
      {"lower case", with(0, 'i')},
      {"a short prefix that cannot be a header", Bytes{'I', 'D', '3', 9}},
  };
  for (const auto& [what, bytes] : cases) {
    const Id3Tags tags = Read(bytes);
    EXPECT_EQ(tags.size, 0u) << what;
    EXPECT_EQ(tags.tag_count, 0u) << what;
    EXPECT_FALSE(tags.truncated) << what;
  }
  // After a good tag, such bytes end the tags.
  const Id3Tags tags = Read(Concat({good, with(3, 5)}));
  EXPECT_EQ(tags.size, good.size());
  EXPECT_EQ(tags.tag_count, 1u);
  // Garbage where a frame should be ends the frames, not the tag.
  const Bytes garbage = Tag(3, Concat({Frame(3, "TIT2", TextFrameData({U"A"}, TextForm{0})),
                                       Bytes{'t', 'i', 't', '2', 0, 0, 0, 1, 0, 0, 'x'},
                                       Frame(3, "TPE1", TextFrameData({U"B"}, TextForm{0}))}));
  const Id3Tags cut_frames = Read(garbage);
  // The garbage entry has a well-formed size of 1, so it could be stepped over, but its lower-case
  // name ends the frames and the artist behind it is not read.
  EXPECT_EQ(cut_frames.title, "A");
  EXPECT_EQ(cut_frames.artist, "");
  EXPECT_EQ(cut_frames.size, garbage.size());
  // An unknown text encoding skips the frame.
  EXPECT_EQ(Read(Tag(4, Frame(4, "TIT2", Bytes{4, 'a', 'b'}))).title, "");
}

}  // namespace
}  // namespace sonavire::hls
