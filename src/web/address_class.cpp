/*
 * Parses a numeric address into bytes with inet_pton and sorts it into a network class by its
 * leading bits. IPv4 and IPv6 have separate range tests, and IPv6 forms that embed an IPv4 address
 * are passed on to the IPv4 tests. Names are not looked up, so a host name comes out as
 * NotAnAddress.
 */
#include "web/address_class.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string>

namespace sonavire::web {
namespace {

AddressClass ClassifyIpv4(const uint8_t* a) noexcept {
  if (a[0] == 127) return AddressClass::Loopback;
  if (a[0] == 0) return AddressClass::Unspecified;
  if (a[0] == 169 && a[1] == 254) return AddressClass::LinkLocal;
  if (a[0] == 10) return AddressClass::Private;
  // The mask keeps the top four bits, so the second byte matches from 16 to 31.
  if (a[0] == 172 && (a[1] & 0xF0) == 16) return AddressClass::Private;
  if (a[0] == 192 && a[1] == 168) return AddressClass::Private;
  // The top two bits being 01 means a second byte from 64 to 127.
  if (a[0] == 100 && (a[1] & 0xC0) == 64) return AddressClass::Private;
  return AddressClass::Public;
}

bool AllZero(const uint8_t* bytes, size_t count) noexcept {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

AddressClass ClassifyIpv6(const uint8_t* a) noexcept {
  if (AllZero(a, 16)) return AddressClass::Unspecified;
  if (AllZero(a, 15) && a[15] == 1) return AddressClass::Loopback;
  // ::ffff:a.b.c.d, ::a.b.c.d and 64:ff9b::a.b.c.d reach the IPv4 address they carry.
  if (AllZero(a, 10) && a[10] == 0xFF && a[11] == 0xFF) return ClassifyIpv4(a + 12);
  if (AllZero(a, 12)) return ClassifyIpv4(a + 12);
  // The eight bytes not listed are zero and are compared as well.
  static constexpr uint8_t kNat64[12] = {0x00, 0x64, 0xFF, 0x9B};
  bool nat64 = true;
  for (size_t i = 0; i < 12; ++i) nat64 = nat64 && a[i] == kNat64[i];
  if (nat64) return ClassifyIpv4(a + 12);
  // Matches a second byte from 0x80 to 0xBF, which is fe80::/10.
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return AddressClass::LinkLocal;
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return AddressClass::Private;  // site-local, deprecated
  if ((a[0] & 0xFE) == 0xFC) return AddressClass::Private;
  return AddressClass::Public;
}

}  // namespace

AddressClass ClassifyAddress(std::string_view address) noexcept {
  if (const size_t zone = address.find('%'); zone != std::string_view::npos)
    address = address.substr(0, zone);
  // The longest IPv6 text form has 45 characters; the 46th byte of the zeroed buffer stays as the
  // terminator inet_pton needs.
  if (address.empty() || address.size() > 45) return AddressClass::NotAnAddress;
  std::array<char, 46> text{};
  address.copy(text.data(), address.size());
  std::array<uint8_t, 16> bytes{};
  if (inet_pton(AF_INET, text.data(), bytes.data()) == 1) return ClassifyIpv4(bytes.data());
  if (inet_pton(AF_INET6, text.data(), bytes.data()) == 1) return ClassifyIpv6(bytes.data());
  return AddressClass::NotAnAddress;
}

std::string_view AddressClassWords(AddressClass kind) noexcept {
  switch (kind) {
    case AddressClass::Public:
      return "a public address";
    case AddressClass::Loopback:
      return "a loopback address";
    case AddressClass::LinkLocal:
      return "a link-local address";
    case AddressClass::Private:
      return "a private address";
    case AddressClass::Unspecified:
      return "an unspecified address";
    case AddressClass::NotAnAddress:
      break;
  }
  return "an unknown address";
}

}  // namespace sonavire::web
