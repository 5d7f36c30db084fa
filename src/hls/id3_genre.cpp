/*
 * Turns the text of a genre frame into a readable name. Id3GenreName first tries the whole text as
 * one reference through Named, then returns it as it is unless it opens with a parenthesis.
 * Otherwise it consumes the parenthesised references from the front, remembers the first one that
 * Named knows, and prefers whatever text follows them. The returned strings are copies, so nothing
 * refers to the caller's text afterwards.
 */
#include "hls/id3_genre.h"

#include <array>
#include <optional>

namespace sonavire::hls {
namespace {

// ID3v1's genres, then the extension every tagger since has used (80 onwards).
constexpr std::array<std::string_view, 126> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave",
    "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock",
    // 80
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
    "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
    "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall"};

// Compares as unsigned char because UTF-8 bytes above 0x7F are negative where char is signed and
// would be trimmed as blanks. Control characters, zero bytes included, do count as blanks here.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The genre a reference names: a number of the table, RX or CR.
std::optional<std::string_view> Named(std::string_view reference) {
  if (reference == "RX") return "Remix";
  if (reference == "CR") return "Cover";
  // Three digits are enough for the table and keep n at 999 or less, so the sum below cannot
  // overflow. Leading zeros are fine: "008" is 8, "Jazz".
  if (reference.empty() || reference.size() > 3) return std::nullopt;
  size_t n = 0;
  for (const char c : reference) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  if (n >= kGenres.size()) return std::nullopt;
  return kGenres[n];
}

}  // namespace

std::string Id3GenreName(std::string_view tcon) {
  const std::string_view text = TrimBlanks(tcon);
  if (const std::optional<std::string_view> named = Named(text)) return std::string(*named);
  if (text.empty() || text.front() != '(') return std::string(text);
  // "(8)(RX)Refinement": references, then what follows them; "((" starts the text.
  std::string_view rest = text;
  std::optional<std::string_view> first;
  // Stops at "((", which opens the text and not a reference. The size test protects rest[1], so a
  // lone "(" ends up as the text.
  while (rest.size() >= 2 && rest.front() == '(' && rest[1] != '(') {
    const size_t close = rest.find(')');
    // An unclosed parenthesis means the value is not a list of references, so all of it is kept,
    // including any references already passed.
    if (close == std::string_view::npos) return std::string(text);
    const std::optional<std::string_view> named = Named(rest.substr(1, close - 1));
    // Unknown references are passed over: "(200)(17)" gives "Rock", since 200 is beyond the table.
    if (!first && named) first = named;
    rest.remove_prefix(close + 1);
  }
  // Drops the doubled parenthesis: "(8)((Live)" leaves "(Live)".
  if (rest.starts_with("((")) rest.remove_prefix(1);
  rest = TrimBlanks(rest);
  if (!rest.empty()) return std::string(rest);
  // With no text left, the first known reference gives the name; "(200)" alone has none and comes
  // back unchanged.
  return first ? std::string(*first) : std::string(text);
}

}  // namespace sonavire::hls
