// AES-128-CBC decryption of segments: the NIST SP 800-38A vectors, OpenSSL's own
// encryption of random segments fed in random pieces, PKCS#7 padding right and wrong,
// lengths that are not whole blocks, and the IV from the media sequence number.
#include "hls/aes128_cbc.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace sonavire::hls {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

AesBlock Block(const Bytes& bytes) {
  AesBlock block{};
  std::copy_n(bytes.begin(), block.size(), block.begin());
  return block;
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// OpenSSL's AES-128-CBC encryption, with PKCS#7 padding or none.
Bytes OpenSslEncrypt(const AesBlock& key, const AesBlock& iv, const Bytes& plain, bool pad = true) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  EXPECT_TRUE(context);
  EXPECT_EQ(EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()), 1);
  EVP_CIPHER_CTX_set_padding(context.get(), pad ? 1 : 0);
  Bytes out(plain.size() + kAesBlockBytes);
  int written = 0, last = 0;
  EXPECT_EQ(
      EVP_EncryptUpdate(context.get(), out.data(), &written, plain.data(), static_cast<int>(plain.size())),
      1);
  EXPECT_EQ(EVP_EncryptFinal_ex(context.get(), out.data() + written, &last), 1);
  out.resize(static_cast<size_t>(written + last));
  return out;
}

// Everything Feed and Finish give back for `cipher` fed in pieces of the given sizes
// (used in turn until the bytes are used up).
Bytes Decrypt(const AesBlock& key, const AesBlock& iv, const Bytes& cipher,
              const std::vector<size_t>& pieces) {
  Aes128CbcDecryptor decryptor(key, iv);
  Bytes plain;
  size_t at = 0;
  for (size_t i = 0; at < cipher.size(); ++i) {
    const size_t n = std::min(pieces[i % pieces.size()], cipher.size() - at);
    const Bytes out = decryptor.Feed(std::span<const uint8_t>(cipher).subspan(at, n));
    plain.insert(plain.end(), out.begin(), out.end());
    at += n;
  }
  const Bytes rest = decryptor.Finish();
  plain.insert(plain.end(), rest.begin(), rest.end());
  return plain;
}

const AesBlock kNistKey = Block(FromHex("2b7e151628aed2a6abf7158809cf4f3c"));
const AesBlock kNistIv = Block(FromHex("000102030405060708090a0b0c0d0e0f"));
const Bytes kNistCipher = FromHex(
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
const Bytes kNistPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

TEST(Aes128CbcDecryptor, NistSp800_38aCbcAes128Decrypt) {
  // The vectors have no padding: every block but the last comes out of Feed, the last
  // waits for Finish, which finds its last byte (0x10) no valid padding.
  Aes128CbcDecryptor decryptor(kNistKey, kNistIv);
  EXPECT_EQ(decryptor.Feed(kNistCipher), Bytes(kNistPlain.begin(), kNistPlain.begin() + 48));
  EXPECT_THROW(decryptor.Finish(), DecryptError);

  // With OpenSSL's padding block after them, all four come back.
  const Bytes padded = OpenSslEncrypt(kNistKey, kNistIv, kNistPlain);
  ASSERT_EQ(padded.size(), 80u);
  EXPECT_EQ(Bytes(padded.begin(), padded.begin() + 64), kNistCipher);  // OpenSSL agrees with NIST
  for (const std::vector<size_t>& pieces :
       std::vector<std::vector<size_t>>{{80}, {1}, {15, 17}, {16}, {0, 33}})
    EXPECT_EQ(Decrypt(kNistKey, kNistIv, padded, pieces), kNistPlain);
}

TEST(Aes128CbcDecryptor, RandomSegmentsInRandomPiecesMatchOpenSsl) {
  std::mt19937_64 random(20240501);
  auto byte = [&] { return static_cast<uint8_t>(random()); };
  for (int round = 0; round < 300; ++round) {
    AesBlock key, iv;
    for (uint8_t& b : key) b = byte();
    for (uint8_t& b : iv) b = byte();
    const size_t size = round < 40 ? static_cast<size_t>(round) : random() % 70000;
    Bytes plain(size);
    for (uint8_t& b : plain) b = byte();
    const Bytes cipher = OpenSslEncrypt(key, iv, plain);
    std::vector<size_t> pieces;
    for (int i = 0; i < 1 + static_cast<int>(random() % 6); ++i)
      pieces.push_back(random() % 3 == 0 ? random() % 20 : random() % 5000);
    pieces.push_back(1 + random() % 100);  // something always moves
    ASSERT_EQ(Decrypt(key, iv, cipher, pieces), plain) << "round " << round << ", " << size << " bytes";
  }
}

TEST(Aes128CbcDecryptor, PaddingIsCheckedAndStripped) {
  struct Case {
    Bytes last_block_tail;       // the end of the plain text as encrypted without padding
    std::optional<size_t> kept;  // bytes of the 32 left after stripping; nullopt: bad padding
  };
  const std::vector<Case> cases = {
      {{0x01}, 31},
      {{0x01, 0x01}, 31},
      {{0x02, 0x02}, 30},
      {Bytes(16, 0x10), 16},
      {{0x00}, std::nullopt},
      {{0x11}, std::nullopt},
      {{0xFF}, std::nullopt},
      {{0x03, 0x02}, std::nullopt},
      {{0x02, 0x03, 0x03}, std::nullopt},
      {{0x02, 0x03, 0x03, 0x03}, 29},
      {{0x03, 0x04, 0x04, 0x04}, std::nullopt},
  };
  for (const Case& c : cases) {
    Bytes plain(32 - c.last_block_tail.size(), 0x41);
    plain.insert(plain.end(), c.last_block_tail.begin(), c.last_block_tail.end());
    const Bytes cipher = OpenSslEncrypt(kNistKey, kNistIv, plain, false);
    ASSERT_EQ(cipher.size(), 32u);
    if (c.kept) {
      EXPECT_EQ(Decrypt(kNistKey, kNistIv, cipher, {7}), Bytes(plain.begin(), plain.begin() + *c.kept));
    } else {
      EXPECT_THROW(Decrypt(kNistKey, kNistIv, cipher, {7}), DecryptError);
    }
  }
}

TEST(Aes128CbcDecryptor, LengthsThatAreNotWholeBlocksAreRefused) {
  for (const size_t size : {0, 1, 15, 17, 31, 65}) {
    Aes128CbcDecryptor decryptor(kNistKey, kNistIv);
    const Bytes some(kNistCipher.begin(), kNistCipher.begin() + std::min<size_t>(size, 64));
    Bytes fed = some;
    fed.resize(size, 0);
    decryptor.Feed(fed);
    try {
      decryptor.Finish();
      ADD_FAILURE() << size << " bytes were accepted";
    } catch (const DecryptError& error) {
      EXPECT_NE(std::string(error.what()).find(size == 0 ? "empty" : std::to_string(size) + " bytes"),
                std::string::npos)
          << error.what();
    }
  }
}

TEST(Aes128CbcDecryptor, IsMovableAndOneUse) {
  const Bytes cipher = OpenSslEncrypt(kNistKey, kNistIv, kNistPlain);
  Aes128CbcDecryptor first(kNistKey, kNistIv);
  Bytes plain = first.Feed(std::span<const uint8_t>(cipher).first(40));
  Aes128CbcDecryptor moved = std::move(first);
  const Bytes more = moved.Feed(std::span<const uint8_t>(cipher).subspan(40));
  plain.insert(plain.end(), more.begin(), more.end());
  const Bytes rest = moved.Finish();
  plain.insert(plain.end(), rest.begin(), rest.end());
  EXPECT_EQ(plain, kNistPlain);
  EXPECT_THROW(moved.Finish(), std::logic_error);
  EXPECT_THROW(moved.Feed(cipher), std::logic_error);
}

TEST(IvForSequence, TheSequenceNumberBigEndianInSixteenBytes) {
  EXPECT_EQ(IvForSequence(0), AesBlock{});
  EXPECT_EQ(IvForSequence(1), (AesBlock{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(IvForSequence(0x0102030405060708), (AesBlock{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(IvForSequence(UINT64_MAX),
            (AesBlock{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // A segment encrypted with its sequence number as the IV decrypts with it.
  const Bytes cipher = OpenSslEncrypt(kNistKey, IvForSequence(2680), kNistPlain);
  EXPECT_EQ(Decrypt(kNistKey, IvForSequence(2680), cipher, {100}), kNistPlain);
}

}  // namespace
}  // namespace sonavire::hls
