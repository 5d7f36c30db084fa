/*
 * Decrypts an AES-128-CBC segment that arrives in pieces of arbitrary size. Feed gives out the
 * plaintext of a block only once later bytes show it is not the last; Finish then decrypts the
 * held block and strips its PKCS#7 padding. The chaining value in iv_ carries over between calls,
 * so pieces must be fed in stream order.
 */
#include "hls/aes128_cbc.h"

#include <algorithm>
#include <new>

extern "C" {
#include <libavutil/aes.h>
#include <libavutil/mem.h>
}

namespace sonavire::hls {

void aes_detail::ContextDeleter::operator()(AVAES* context) const noexcept { av_free(context); }

// The number goes big-endian into the last eight bytes, the first eight staying zero: 258 gives
// iv[14] = 1 and iv[15] = 2.
AesBlock IvForSequence(uint64_t sequence) noexcept {
  AesBlock iv{};
  for (size_t i = 0; i < 8; ++i) iv[15 - i] = static_cast<uint8_t>(sequence >> (8 * i));
  return iv;
}

Aes128CbcDecryptor::Aes128CbcDecryptor(std::span<const uint8_t, kAesBlockBytes> key,
                                       std::span<const uint8_t, kAesBlockBytes> iv)
    : context_(av_aes_alloc()) {
  if (!context_) throw std::bad_alloc();
  // Only a key size other than 128, 192 or 256 bits makes this fail.
  av_aes_init(context_.get(), key.data(), 128, 1);
  // A copy of its own is needed because decryption overwrites iv_ with the last ciphertext block,
  // ready for the next call.
  std::copy(iv.begin(), iv.end(), iv_.begin());
}

void Aes128CbcDecryptor::Decrypt(const uint8_t* in, size_t blocks, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.resize(start + blocks * kAesBlockBytes);
  // av_aes_crypt takes an int count: large feeds go in slices.
  constexpr size_t kSlice = 1 << 16;
  for (size_t done = 0; done < blocks;) {
    const size_t n = std::min(kSlice, blocks - done);
    av_aes_crypt(context_.get(), out.data() + start + done * kAesBlockBytes, in + done * kAesBlockBytes,
                 static_cast<int>(n), iv_.data(), 1);
    done += n;
  }
  blocks_decrypted_ += blocks;
}

std::vector<uint8_t> Aes128CbcDecryptor::Feed(std::span<const uint8_t> bytes) {
  if (finished_) throw std::logic_error("Aes128CbcDecryptor::Feed after Finish");
  std::vector<uint8_t> out;
  if (bytes.empty()) return out;
  // Fill the held block first; it is decrypted once more bytes prove it is not the last.
  if (held_size_ > 0 || bytes.size() <= kAesBlockBytes) {
    // With a full block already held this takes nothing, and the new bytes alone prove that the
    // held block can be decrypted.
    const size_t take = std::min(kAesBlockBytes - held_size_, bytes.size());
    std::copy_n(bytes.begin(), take, held_.begin() + static_cast<ptrdiff_t>(held_size_));
    held_size_ += take;
    bytes = bytes.subspan(take);
    if (bytes.empty()) return out;
    Decrypt(held_.data(), 1, out);
    held_size_ = 0;
  }
  // Keep back the last whole block (or the partial one after it).
  size_t keep = bytes.size() % kAesBlockBytes;
  if (keep == 0) keep = kAesBlockBytes;
  // 40 bytes keep 8 and decrypt 2 blocks; 32 bytes keep 16 and decrypt 1, since the second may be
  // the padded last block.
  const size_t blocks = (bytes.size() - keep) / kAesBlockBytes;
  if (blocks > 0) Decrypt(bytes.data(), blocks, out);
  std::copy(bytes.end() - static_cast<ptrdiff_t>(keep), bytes.end(), held_.begin());
  held_size_ = keep;
  return out;
}

std::vector<uint8_t> Aes128CbcDecryptor::Finish() {
  if (finished_) throw std::logic_error("Aes128CbcDecryptor::Finish called twice");
  finished_ = true;
  if (held_size_ != kAesBlockBytes) {
    // Blocks already decrypted plus what is held is the full input length, for the message.
    const size_t total = blocks_decrypted_ * kAesBlockBytes + held_size_;
    if (total == 0) throw DecryptError("the encrypted segment is empty");
    throw DecryptError("the encrypted segment is " + std::to_string(total) +
                       " bytes, not a whole number of 16-byte blocks");
  }
  std::vector<uint8_t> out;
  Decrypt(held_.data(), 1, out);
  held_size_ = 0;
  const uint8_t pad = out.back();
  bool valid = pad >= 1 && pad <= kAesBlockBytes;
  // Each of the last pad bytes must equal pad: a final 3 needs three 3s and leaves 13 bytes, while
  // 16 leaves none.
  for (size_t i = 0; valid && i < pad; ++i) valid = out[out.size() - 1 - i] == pad;
  if (!valid) throw DecryptError("the decrypted segment does not end in valid PKCS#7 padding");
  out.resize(out.size() - pad);
  return out;
}

}  // namespace sonavire::hls
