#pragma once
// AES-128 in CBC mode with PKCS#7 padding, as HLS encrypts whole segments
// (METHOD=AES-128, RFC 8216 5.2), over FFmpeg's AES.
//
// A decryptor is used by one thread at a time (it holds the chaining state); separate
// decryptors may be used on separate threads. What throws is said at each call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct AVAES;

namespace sonavire::hls {

inline constexpr size_t kAesBlockBytes = 16;
using AesBlock = std::array<uint8_t, kAesBlockBytes>;

// What is wrong with the encrypted bytes: their length, or their padding.
class DecryptError : public std::runtime_error {
 public:
  explicit DecryptError(const std::string& detail) : std::runtime_error(detail) {}
};

// The IV of a segment whose key has none: its media sequence number as a 128-bit
// big-endian number.
AesBlock IvForSequence(uint64_t sequence) noexcept;

namespace aes_detail {
struct ContextDeleter {
  void operator()(AVAES* context) const noexcept;
};
}  // namespace aes_detail

// FFmpeg's AES context, freed with av_free.
using AesContextPtr = std::unique_ptr<AVAES, aes_detail::ContextDeleter>;

// Decrypts one segment, fed in pieces of any size as they arrive. Move-only.
class Aes128CbcDecryptor {
 public:
  // Throws std::bad_alloc when FFmpeg cannot allocate the context.
  Aes128CbcDecryptor(std::span<const uint8_t, kAesBlockBytes> key,
                     std::span<const uint8_t, kAesBlockBytes> iv);

  // The plain text of the bytes so far that can be decrypted now: every whole block but
  // the last one, which may hold the padding and waits for Finish. Throws std::bad_alloc,
  // and std::logic_error after Finish.
  std::vector<uint8_t> Feed(std::span<const uint8_t> bytes);

  // The rest of the plain text, without its padding. Throws DecryptError when the bytes
  // fed are not a whole number of blocks (none counts as wrong too) or the padding is not
  // PKCS#7 (1 to 16 bytes, each giving the count); std::logic_error when called twice.
  std::vector<uint8_t> Finish();

 private:
  void Decrypt(const uint8_t* in, size_t blocks, std::vector<uint8_t>& out);

  AesContextPtr context_;
  AesBlock iv_;      // the chaining value: the last cipher block decrypted
  AesBlock held_{};  // bytes not yet decrypted
  size_t held_size_ = 0;
  size_t blocks_decrypted_ = 0;
  bool finished_ = false;
};

}  // namespace sonavire::hls
