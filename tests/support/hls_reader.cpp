/*
 * Turns served bytes back into plain structs, one independent function per layer. Playlist text is
 * cut into lines, each line is matched against known tags, and state gathered from tags is
 * attached to the next URI line. Binary input is walked by offsets: ID3 frames by their size
 * fields, transport packets in fixed 188-byte steps whose payloads are joined per PID and then
 * parsed as PES. Parsing is lenient in playlists, where unknown tags are skipped and unreadable
 * numbers become 0, while the ID3, IV and decryption readers return nothing on input they cannot
 * accept. No state outlives a call.
 */
#include "hls_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "openssl_handles.h"

namespace sonavire::test {

namespace {

// The views point into the caller's text, which must outlive them. A final newline adds no empty
// last line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads the leading digits and ignores what follows them, so "10,x" gives 10. When nothing parses
// or the number overflows, from_chars leaves the value alone and the result is 0.
template <class Number>
Number ToNumber(std::string_view text) {
  Number value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::optional<std::string_view> AfterTag(std::string_view line, std::string_view tag) {
  if (!line.starts_with(tag)) return std::nullopt;
  return line.substr(tag.size());
}

}  // namespace

// Walks name by name, with `position` at the start of a name and `end` just past its value. A
// repeated name keeps its last value, and trailing text without an equals sign is dropped.
std::map<std::string, std::string> ReadAttributes(std::string_view list) {
  std::map<std::string, std::string> attributes;
  size_t position = 0;
  while (position < list.size()) {
    const size_t equals = list.find('=', position);
    if (equals == std::string_view::npos) break;
    const std::string name(list.substr(position, equals - position));
    size_t end = equals + 1;
    std::string value;
    // Quoted values are searched for the closing quote rather than a comma, because they may hold
    // commas: CODECS="a,b" is one value, a,b.
    if (end < list.size() && list[end] == '"') {
      const size_t quote = list.find('"', end + 1);
      // Without a closing quote the count is huge, and substr cuts it to the rest of the list.
      value = std::string(list.substr(end + 1, quote - end - 1));
      end = quote == std::string_view::npos ? list.size() : quote + 1;
    } else {
      const size_t comma = list.find(',', end);
      value = std::string(list.substr(end, comma - end));
      end = comma == std::string_view::npos ? list.size() : comma;
    }
    attributes[name] = value;
    position = end < list.size() && list[end] == ',' ? end + 1 : end;
  }
  return attributes;
}

ReadMaster ReadMasterPlaylist(std::string_view text) {
  ReadMaster master;
  // Holds the attributes of a stream tag until its URI line arrives. A second stream tag before
  // any URI replaces the first, and a URI with no tag before it is ignored.
  std::optional<ReadVariant> pending;
  for (const std::string_view line : Lines(text)) {
    if (const auto list = AfterTag(line, "#EXT-X-STREAM-INF:")) {
      pending = ReadVariant{ReadAttributes(*list), {}};
    } else if (const auto data = AfterTag(line, "#EXT-X-SESSION-DATA:")) {
      master.session_data.push_back(ReadAttributes(*data));
    } else if (!line.empty() && line.front() != '#' && pending) {
      pending->uri = std::string(line);
      master.variants.push_back(std::move(*pending));
      pending.reset();
    }
  }
  return master;
}

// A single pass in which tags change running state and each URI line takes a snapshot of it as a
// segment. Duration and discontinuity apply to one segment and are then reset; the key stays in
// force until another key tag changes it.
ReadMedia ReadMediaPlaylist(std::string_view text) {
  ReadMedia media;
  std::map<std::string, std::string> key;
  // A negative duration marks a segment that had no EXTINF line before it.
  double duration = -1.0;
  bool discontinuity = false;
  for (const std::string_view line : Lines(text)) {
    if (line.starts_with("#EXT")) media.tag_lines.emplace_back(line);
    if (const auto value = AfterTag(line, "#EXT-X-VERSION:")) {
      media.version = ToNumber<int>(*value);
    } else if (const auto value = AfterTag(line, "#EXT-X-TARGETDURATION:")) {
      media.target_duration = ToNumber<int>(*value);
    } else if (const auto value = AfterTag(line, "#EXT-X-MEDIA-SEQUENCE:")) {
      media.media_sequence = ToNumber<int64_t>(*value);
    } else if (const auto value = AfterTag(line, "#EXT-X-DISCONTINUITY-SEQUENCE:")) {
      media.discontinuity_sequence = ToNumber<int64_t>(*value);
    } else if (const auto value = AfterTag(line, "#EXT-X-PLAYLIST-TYPE:")) {
      media.playlist_type = std::string(*value);
    } else if (line == "#EXT-X-ENDLIST") {
      media.endlist = true;
    } else if (const auto value = AfterTag(line, "#EXT-X-MAP:")) {
      media.map_uri = ReadAttributes(*value)["URI"];
    } else if (const auto value = AfterTag(line, "#EXT-X-KEY:")) {
      key = ReadAttributes(*value);
      // METHOD=NONE ends encryption, so the segments after it carry an empty map just like those
      // before the first key tag.
      if (key["METHOD"] == "NONE") key.clear();
    } else if (line == "#EXT-X-DISCONTINUITY") {
      discontinuity = true;
    } else if (const auto value = AfterTag(line, "#EXTINF:")) {
      // Takes the text up to the comma that precedes the optional title: "4.000,News" gives 4.0.
      // The copy into a string supplies the terminating null that strtod needs.
      duration = std::strtod(std::string(value->substr(0, value->find(','))).c_str(), nullptr);
    } else if (!line.empty() && line.front() != '#') {
      // Numbers count up from the media sequence by position, so that tag must come before the
      // first URI. With a media sequence of 7, the third segment gets 7 + 2 = 9.
      media.segments.push_back(
          {.sequence = media.media_sequence + static_cast<int64_t>(media.segments.size()),
           .duration = duration,
           .uri = std::string(line),
           .discontinuity = discontinuity,
           .key = key});
      duration = -1.0;
      discontinuity = false;
    }
  }
  return media;
}

// Three cases: a URI with a scheme stays as it is, one with a leading slash replaces everything
// after the host, and any other replaces what follows the playlist's last slash. Dot segments are
// not folded.
std::string ResolveUri(std::string_view playlist_url, std::string_view uri) {
  if (uri.find("://") != std::string_view::npos) return std::string(uri);
  if (uri.starts_with('/')) {
    const size_t authority = playlist_url.find("://");
    const size_t path = playlist_url.find('/', authority + 3);
    return std::string(playlist_url.substr(0, path)) + std::string(uri);
  }
  return std::string(playlist_url.substr(0, playlist_url.rfind('/') + 1)) + std::string(uri);
}

std::optional<ReadId3> ReadId3Tag(std::string_view bytes) {
  if (bytes.size() < 10 || !bytes.starts_with("ID3")) return std::nullopt;
  auto byte = [&](size_t index) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[index])); };
  // Each byte carries seven bits, so the bytes 00 00 02 01 mean 2 * 128 + 1 = 257.
  auto syncsafe = [&](size_t at) {
    return (byte(at) << 21) | (byte(at + 1) << 14) | (byte(at + 2) << 7) | byte(at + 3);
  };
  ReadId3 tag;
  tag.major_version = static_cast<int>(byte(3));
  if (tag.major_version != 3 && tag.major_version != 4) return std::nullopt;
  // The size field leaves out the ten header bytes, which are added back so that tag.size is also
  // the offset of whatever follows the tag.
  const size_t body = syncsafe(6);
  tag.size = 10 + body;
  if (bytes.size() < tag.size) return std::nullopt;
  size_t position = 10;
  // A zero byte where a frame id should start means padding, which ends the frame list.
  while (position + 10 <= tag.size && bytes[position] != '\0') {
    // The two versions store frame sizes differently: 00 00 01 00 is 128 in v2.4, with seven bits
    // a byte, but 256 in v2.3.
    const size_t frame_size = tag.major_version == 4
                                  ? syncsafe(position + 4)
                                  : (byte(position + 4) << 24) | (byte(position + 5) << 16) |
                                        (byte(position + 6) << 8) | byte(position + 7);
    // A frame that runs past the tag's end rejects the whole tag rather than returning the frames
    // read so far.
    if (position + 10 + frame_size > tag.size) return std::nullopt;
    tag.frames.push_back(
        {std::string(bytes.substr(position, 4)), std::string(bytes.substr(position + 10, frame_size))});
    position += 10 + frame_size;
  }
  return tag;
}

std::optional<std::string> Id3FrameBody(const ReadId3& tag, std::string_view id) {
  for (const ReadId3Frame& frame : tag.frames) {
    if (frame.id == id) return frame.body;
  }
  return std::nullopt;
}

namespace {

// Joins the 33-bit timestamp from its pieces of 3, 8, 7, 8 and 7 bits, shifting out the marker
// bits between them. With the last four bytes 0, 55, 119 and 65 and the top bits zero, it gives 27
// * 32768 + 119 * 128 + 32 = 900000.
std::optional<int64_t> PesTimestamp(std::string_view at) {
  if (at.size() < 5) return std::nullopt;
  auto byte = [&](size_t index) { return static_cast<int64_t>(static_cast<unsigned char>(at[index])); };
  return ((byte(0) >> 1) & 0x07) << 30 | byte(1) << 22 | (byte(2) >> 1) << 15 | byte(3) << 7 | byte(4) >> 1;
}

// Input that is too short or lacks the start code yields an empty ReadPes, not an error.
ReadPes ParsePes(std::string_view bytes) {
  ReadPes pes;
  if (bytes.size() < 9 || !bytes.starts_with(std::string_view("\0\0\1", 3))) return pes;
  pes.stream_id = static_cast<unsigned char>(bytes[3]);
  const bool has_pts = (static_cast<unsigned char>(bytes[7]) & 0x80) != 0;
  // Byte 8 counts the optional header bytes after the nine fixed ones, so the payload starts at 9
  // plus that count.
  const size_t header = 9 + static_cast<unsigned char>(bytes[8]);
  if (has_pts) pes.pts = PesTimestamp(bytes.substr(9));
  const size_t length =
      (static_cast<size_t>(static_cast<unsigned char>(bytes[4])) << 8) | static_cast<unsigned char>(bytes[5]);
  if (header <= bytes.size()) {
    // The length field counts from byte 6. With length 108 and a 14-byte header the payload is 108
    // + 6 - 14 = 100 bytes; a length of 0 means it runs to the end.
    pes.payload =
        std::string(bytes.substr(header, length > 0 ? length + 6 - header : std::string_view::npos));
  }
  return pes;
}

}  // namespace

// Finds the PMT's PID through the PAT, so a PMT that comes before the first PAT is not recognised
// as one. Other PIDs are gathered in `open` until their next start packet closes them. Framing
// errors only clear well_formed; reading goes on.
ReadTs ReadTransportStream(std::string_view bytes) {
  ReadTs ts;
  if (bytes.size() % 188 != 0) ts.well_formed = false;
  int pmt_pid = -1;
  std::map<int, std::string> open;  // PES being gathered, by PID
  auto close = [&](int pid) {
    const auto found = open.find(pid);
    if (found == open.end()) return;
    ts.pes[pid].push_back(ParsePes(found->second));
    open.erase(found);
  };
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    const std::string_view packet = bytes.substr(at, 188);
    if (packet[0] != 0x47) ts.well_formed = false;
    const int pid = ((packet[1] & 0x1F) << 8) | static_cast<unsigned char>(packet[2]);
    const bool start = (packet[1] & 0x40) != 0;
    const int control = (static_cast<unsigned char>(packet[3]) >> 4) & 0x03;
    ts.pids.push_back(pid);
    size_t payload_at = 4;
    // Bit 1 announces an adaptation field, whose first byte is its length without itself: a length
    // of 7 puts the payload at 4 + 1 + 7 = 12.
    if ((control & 0x02) != 0) payload_at += 1 + static_cast<unsigned char>(packet[4]);
    if ((control & 0x01) == 0 || payload_at >= 188) continue;
    const std::string_view payload = packet.substr(payload_at);
    if (pid == 0 || pid == pmt_pid) {
      if (!start) continue;
      // The first payload byte says how many bytes to skip before the section starts. Only the
      // part of a section inside its first packet is read.
      const std::string_view section = payload.substr(1 + static_cast<unsigned char>(payload[0]));
      if (section.size() < 12) continue;
      const size_t length = ((section[1] & 0x0F) << 8) | static_cast<unsigned char>(section[2]);
      if (pid == 0) {
        pmt_pid = ((section[10] & 0x1F) << 8) | static_cast<unsigned char>(section[11]);
      } else if (ts.streams.empty()) {
        const size_t info = ((section[10] & 0x0F) << 8) | static_cast<unsigned char>(section[11]);
        size_t position = 12 + info;
        // The section length counts what follows its first three bytes, including a four-byte CRC.
        // Adding 3 and taking off 4 stops the loop before the CRC, which is not checked.
        while (position + 5 <= std::min(section.size(), length + 3 - 4)) {
          const size_t es_info =
              ((section[position + 3] & 0x0F) << 8) | static_cast<unsigned char>(section[position + 4]);
          ts.streams.push_back(
              {static_cast<unsigned char>(section[position]),
               ((section[position + 1] & 0x1F) << 8) | static_cast<unsigned char>(section[position + 2]),
               std::string(section.substr(position + 5, es_info))});
          position += 5 + es_info;
        }
      }
      continue;
    }
    if (pid == 0x11 || pid == 0x1FFF) continue;  // SDT, null packets
    if (start) close(pid);
    // Payload seen before a PID's first start packet is dropped, since its PES header was missed.
    if (start || open.contains(pid)) open[pid].append(payload);
  }
  while (!open.empty()) close(open.begin()->first);
  return ts;
}

std::optional<std::string> DecryptAes128Cbc(std::string_view encrypted, const AesBlock& key,
                                            const AesBlock& iv) {
  CipherContextPtr context(EVP_CIPHER_CTX_new());
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) {
    return std::nullopt;
  }
  // Leaves one spare block, because OpenSSL may write up to a block more than it was given.
  std::string plain(encrypted.size() + 16, '\0');
  int written = 0;
  int finished = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (EVP_DecryptUpdate(context.get(), out, &written,
                        reinterpret_cast<const unsigned char*>(encrypted.data()),
                        static_cast<int>(encrypted.size())) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + written, &finished) != 1) {
    return std::nullopt;
  }
  // Cuts off the spare room and the padding, which the final step has checked and left out of its
  // count.
  plain.resize(static_cast<size_t>(written + finished));
  return plain;
}

std::optional<AesBlock> ReadHexIv(std::string_view text) {
  if (!(text.starts_with("0x") || text.starts_with("0X")) || text.size() != 34) return std::nullopt;
  AesBlock iv{};
  for (size_t index = 0; index < iv.size(); ++index) {
    const char* first = text.data() + 2 + 2 * index;
    // Both characters must be hex digits: "0g" stops after the first, so the pointer comparison
    // fails.
    if (std::from_chars(first, first + 2, iv[index], 16).ptr != first + 2) return std::nullopt;
  }
  return iv;
}

}  // namespace sonavire::test
