/*
 * Encrypts a buffer with AES-128-CBC in a cipher context that lives for one call, and builds and
 * prints the IVs that go with it. A block from IvFromSequence can be passed both to
 * EncryptAes128Cbc and to HexIv, so the text matches the bytes used.
 */
#include "aes128.h"

#include <algorithm>
#include <stdexcept>

#include "openssl_handles.h"

namespace sonavire::test {

std::string EncryptAes128Cbc(std::string_view plain, const AesBlock& key, const AesBlock& iv) {
  CipherContextPtr context(EVP_CIPHER_CTX_new());
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) {
    throw std::runtime_error("AES-128: cannot set up the cipher");
  }
  // Padding adds 1 to 16 bytes, so 16 spare bytes are enough. For 20 plain bytes the buffer is 36
  // long and the final resize cuts it to 32; for 16 it is 32 and stays so.
  std::string encrypted(plain.size() + 16, '\0');
  auto* out = reinterpret_cast<unsigned char*>(encrypted.data());
  int written = 0;
  int finished = 0;
  // EVP takes int lengths: feed at most 1 MiB at a time.
  constexpr size_t kPiece = 1 << 20;
  size_t done = 0;
  size_t total = 0;
  while (done < plain.size()) {
    const size_t piece = std::min(kPiece, plain.size() - done);
    if (EVP_EncryptUpdate(context.get(), out + total, &written,
                          reinterpret_cast<const unsigned char*>(plain.data() + done),
                          static_cast<int>(piece)) != 1) {
      throw std::runtime_error("AES-128: encryption failed");
    }
    done += piece;
    total += static_cast<size_t>(written);
  }
  if (EVP_EncryptFinal_ex(context.get(), out + total, &finished) != 1) {
    throw std::runtime_error("AES-128: encryption failed");
  }
  encrypted.resize(total + static_cast<size_t>(finished));
  return encrypted;
}

AesBlock IvFromSequence(uint64_t sequence) {
  AesBlock iv{};
  for (int index = 0; index < 8; ++index) {
    // The lowest byte goes last: sequence 258 (0x0102) gives iv[15] = 2 and iv[14] = 1, and the
    // first eight bytes stay zero.
    iv[static_cast<size_t>(15 - index)] = static_cast<uint8_t>(sequence >> (8 * index));
  }
  return iv;
}

std::string HexIv(const AesBlock& iv) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (const uint8_t byte : iv) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace sonavire::test
