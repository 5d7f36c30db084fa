#pragma once
// AES-128-CBC with PKCS#7 padding, as HLS encrypts whole segments (METHOD=AES-128), through
// OpenSSL's EVP interface. Pure functions: any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sonavire::test {

using AesBlock = std::array<uint8_t, 16>;

// `plain` encrypted, padded to a whole number of blocks (a whole block of padding when it
// already was). Throws std::runtime_error when OpenSSL fails.
std::string EncryptAes128Cbc(std::string_view plain, const AesBlock& key, const AesBlock& iv);

// The IV HLS implies when a key names none: the media sequence number as a 128-bit
// big-endian integer.
AesBlock IvFromSequence(uint64_t sequence);

// 0x followed by 32 hex digits, as an EXT-X-KEY IV attribute writes it.
std::string HexIv(const AesBlock& iv);

}  // namespace sonavire::test
