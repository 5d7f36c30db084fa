#pragma once
// Writes ID3v2 tags for the tests and the fuzz target, from the tag format itself and
// independent of the reader: text in each encoding, text, TXXX and PRIV frames with their
// format flags (grouping, data length indicator, unsynchronisation, compression,
// encryption), and whole tags (version 2.2, 2.3, 2.4; unsynchronisation, extended header,
// padding, footer). Header-only; throws only std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavire::hls::id3_writer {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void Append(Bytes& out, std::string_view more) { out.insert(out.end(), more.begin(), more.end()); }

// Code points as UTF-8 (what the reader should give back for them).
inline std::string Utf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// How a string is written: the frame's encoding byte, and for encoding 1 which byte
// order (with its mark) or none at all.
struct TextForm {
  uint8_t encoding = 3;         // 0 Latin-1, 1 UTF-16 with BOM, 2 UTF-16BE, 3 UTF-8
  bool big_endian = false;      // encoding 1 only
  bool byte_order_mark = true;  // encoding 1 only; without one the reader assumes little-endian
};

inline void AppendUnit(Bytes& out, uint16_t unit, bool big_endian) {
  if (big_endian) {
    out.push_back(static_cast<uint8_t>(unit >> 8));
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
  } else {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
}

// One string in `form`, without a terminator. Latin-1 takes code points up to U+00FF only.
inline Bytes EncodeText(const std::u32string& text, const TextForm& form) {
  Bytes out;
  if (form.encoding == 0) {
    for (const char32_t c : text) out.push_back(static_cast<uint8_t>(c));
  } else if (form.encoding == 3) {
    Append(out, Utf8(text));
  } else {
    const bool big = form.encoding == 2 || form.big_endian;
    if (form.encoding == 1 && form.byte_order_mark) AppendUnit(out, 0xFEFF, big);
    for (const char32_t c : text) {
      if (c >= 0x10000) {
        AppendUnit(out, static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)), big);
        AppendUnit(out, static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), big);
      } else {
        AppendUnit(out, static_cast<uint16_t>(c), big);
      }
    }
  }
  return out;
}

inline Bytes Terminator(uint8_t encoding) { return encoding == 1 || encoding == 2 ? Bytes{0, 0} : Bytes{0}; }

// A text frame's data: the encoding byte, then the values separated (and, when `terminated`,
// ended) by the encoding's NUL.
inline Bytes TextFrameData(const std::vector<std::u32string>& values, const TextForm& form,
                           bool terminated = false) {
  Bytes out{form.encoding};
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) Append(out, Terminator(form.encoding));
    Append(out, EncodeText(values[i], form));
  }
  if (terminated) Append(out, Terminator(form.encoding));
  return out;
}

inline Bytes UserTextData(const std::u32string& description, const std::u32string& value,
                          const TextForm& form) {
  Bytes out{form.encoding};
  Append(out, EncodeText(description, form));
  Append(out, Terminator(form.encoding));
  Append(out, EncodeText(value, form));
  return out;
}

inline Bytes PrivateData(std::string_view owner, const Bytes& data) {
  Bytes out;
  Append(out, owner);
  out.push_back(0);
  Append(out, data);
  return out;
}

// A PRIV com.apple.streaming.transportStreamTimestamp: 8 bytes, big-endian.
inline Bytes TimestampData(uint64_t value) {
  Bytes data;
  for (int shift = 56; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(value >> shift));
  return PrivateData("com.apple.streaming.transportStreamTimestamp", data);
}

// Inserts a zero byte after every 0xFF that is followed by 0x00 or a byte 0xE0 and up,
// or that is the last byte.
inline Bytes Unsynchronise(const Bytes& in) {
  Bytes out;
  for (size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] == 0x00 || in[i + 1] >= 0xE0)) out.push_back(0);
  }
  return out;
}

inline Bytes Syncsafe(uint32_t value) {
  return {static_cast<uint8_t>((value >> 21) & 0x7F), static_cast<uint8_t>((value >> 14) & 0x7F),
          static_cast<uint8_t>((value >> 7) & 0x7F), static_cast<uint8_t>(value & 0x7F)};
}

inline Bytes BigEndian(uint32_t value, size_t bytes) {
  Bytes out;
  for (size_t i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

struct FrameOptions {
  std::optional<uint8_t> group = std::nullopt;  // 2.3, 2.4: a grouping byte
  bool data_length_indicator = false;           // 2.4
  bool unsynchronised = false;                  // 2.4: this frame on its own
  bool compressed = false;                      // 2.3, 2.4 (the data is written as it is)
  bool encrypted = false;                       // 2.3, 2.4
  bool plain_size = false;                      // 2.4: the size as a plain number, as some writers do
};

// One frame: header, then the extra bytes its flags call for, then the data.
inline Bytes Frame(int version, std::string_view id, const Bytes& data, const FrameOptions& options = {}) {
  Bytes out;
  Append(out, id);
  if (version == 2) {
    Append(out, BigEndian(static_cast<uint32_t>(data.size()), 3));
    Append(out, data);
    return out;
  }
  Bytes body;
  uint8_t flags = 0;
  if (version == 3) {
    if (options.compressed) {
      flags |= 0x80;
      Append(body, BigEndian(static_cast<uint32_t>(data.size() * 2), 4));  // the "decompressed" size
    }
    if (options.encrypted) {
      flags |= 0x40;
      body.push_back(0x80);  // method
    }
    if (options.group) {
      flags |= 0x20;
      body.push_back(*options.group);
    }
    Append(body, data);
  } else {
    if (options.group) {
      flags |= 0x40;
      body.push_back(*options.group);
    }
    if (options.compressed) flags |= 0x08;
    if (options.encrypted) {
      flags |= 0x04;
      body.push_back(0x80);
    }
    if (options.data_length_indicator || options.compressed) {
      flags |= 0x01;
      Append(body, Syncsafe(static_cast<uint32_t>(data.size())));
    }
    Append(body, data);
    if (options.unsynchronised) {
      flags |= 0x02;
      body = Unsynchronise(body);
    }
  }
  const auto size = static_cast<uint32_t>(body.size());
  Append(out, version == 3 || options.plain_size ? BigEndian(size, 4) : Syncsafe(size));
  out.push_back(0);  // status flags
  out.push_back(flags);
  Append(out, body);
  return out;
}

struct TagOptions {
  bool unsynchronised = false;   // 2.2 and 2.3: the whole tag; 2.4: only the flag is set
  bool extended_header = false;  // 2.3, 2.4
  bool footer = false;           // 2.4
  size_t padding = 0;            // zero bytes after the frames
  uint8_t revision = 0;
};

// A whole tag around already written frames.
inline Bytes Tag(int version, const Bytes& frames, const TagOptions& options = {}) {
  Bytes body;
  uint8_t flags = 0;
  if (options.extended_header && version == 3) {
    flags |= 0x40;
    Append(body, BigEndian(10, 4));   // the size of the rest of it
    Append(body, Bytes{0x80, 0x00});  // CRC present
    Append(body, BigEndian(static_cast<uint32_t>(options.padding), 4));
    Append(body, Bytes{0xFF, 0xFF, 0xFF, 0xFF});  // the CRC; its 0xFF bytes test unsynchronisation
  } else if (options.extended_header && version == 4) {
    flags |= 0x40;
    Append(body, Syncsafe(6));
    Append(body, Bytes{0x01, 0x00});  // one flag byte, nothing set
  }
  Append(body, frames);
  body.insert(body.end(), options.padding, 0);
  if (options.unsynchronised) {
    flags |= 0x80;
    if (version < 4) body = Unsynchronise(body);
  }
  if (options.footer && version == 4) flags |= 0x10;
  Bytes out{'I', 'D', '3', static_cast<uint8_t>(version), options.revision, flags};
  Append(out, Syncsafe(static_cast<uint32_t>(body.size())));
  Append(out, body);
  if (options.footer && version == 4) {
    Append(out, Bytes{'3', 'D', 'I', 4, options.revision, flags});
    Append(out, Syncsafe(static_cast<uint32_t>(body.size())));
  }
  return out;
}

}  // namespace sonavire::hls::id3_writer
