// The class of the address a transfer connected to: the edges of every non-public range,
// IPv6 forms that carry an IPv4 address, and text that is no address.

#include "web/address_class.h"

#include <gtest/gtest.h>

#include <string>

namespace sonavire::web {
namespace {

// Checks how ClassifyAddress sorts address text into classes, and the words AddressClassWords has
// for four of them. The table tests ranges from both sides, with addresses at their edges and the
// neighbours just outside. IPv6 forms that carry an IPv4 address are expected to take that
// address's class, and text that is no complete address gets a class of its own, not an error.
struct Case {
  std::string address;
  AddressClass kind;
};

// The edges follow from the prefix lengths. 172.16/12 fixes the top four bits of the second
// number, so it runs from 16 to 31; 100.64/10 fixes two, so 64 to 127. fe80::/10 ends at febf, and
// fec0 right after it is already private; fc00::/7 covers fc00 to fdff.
TEST(AddressClassTest, ClassifiesEachRangeToItsEdges) {
  const Case cases[] = {
      // IPv4 loopback, link-local, unspecified.
      {"127.0.0.1", AddressClass::Loopback},
      {"127.255.255.255", AddressClass::Loopback},
      {"126.255.255.255", AddressClass::Public},
      {"128.0.0.0", AddressClass::Public},
      {"169.254.0.0", AddressClass::LinkLocal},
      {"169.254.169.254", AddressClass::LinkLocal},
      {"169.253.255.255", AddressClass::Public},
      {"169.255.0.0", AddressClass::Public},
      {"0.0.0.0", AddressClass::Unspecified},
      {"0.255.255.255", AddressClass::Unspecified},
      // The private ranges.
      {"10.0.0.0", AddressClass::Private},
      {"10.255.255.255", AddressClass::Private},
      {"9.255.255.255", AddressClass::Public},
      {"11.0.0.0", AddressClass::Public},
      {"172.15.255.255", AddressClass::Public},
      {"172.16.0.0", AddressClass::Private},
      {"172.31.255.255", AddressClass::Private},
      {"172.32.0.0", AddressClass::Public},
      {"192.167.255.255", AddressClass::Public},
      {"192.168.0.0", AddressClass::Private},
      {"192.168.1.1", AddressClass::Private},
      {"192.169.0.0", AddressClass::Public},
      // The carriers' shared space 100.64/10 counts as private.
      {"100.63.255.255", AddressClass::Public},
      {"100.64.0.0", AddressClass::Private},
      {"100.127.255.255", AddressClass::Private},
      {"100.128.0.0", AddressClass::Public},
      {"8.8.8.8", AddressClass::Public},
      {"192.0.2.7", AddressClass::Public},
      // IPv6.
      {"::1", AddressClass::Loopback},
      {"0:0:0:0:0:0:0:1", AddressClass::Loopback},
      {"::", AddressClass::Unspecified},
      {"::2", AddressClass::Unspecified},  // 0.0.0.2 in the old compatible form
      {"fe80::1", AddressClass::LinkLocal},
      {"fe80::1%eth0", AddressClass::LinkLocal},
      {"febf:ffff::1", AddressClass::LinkLocal},
      {"fec0::1", AddressClass::Private},
      {"fe7f::1", AddressClass::Public},
      {"fc00::1", AddressClass::Private},
      {"fdff:ffff::1", AddressClass::Private},
      {"fbff::1", AddressClass::Public},
      {"fe00::1", AddressClass::Public},
      {"2001:db8::1", AddressClass::Public},
      {"2a00:1450:4001::200e", AddressClass::Public},
      // IPv6 forms that carry an IPv4 address take its class.
      {"::ffff:127.0.0.1", AddressClass::Loopback},
      {"::ffff:7f00:1", AddressClass::Loopback},
      {"::FFFF:192.168.1.1", AddressClass::Private},
      {"::ffff:10.1.2.3", AddressClass::Private},
      {"::ffff:169.254.1.1", AddressClass::LinkLocal},
      {"::ffff:0.0.0.0", AddressClass::Unspecified},
      {"::ffff:8.8.8.8", AddressClass::Public},
      {"::127.0.0.1", AddressClass::Loopback},
      {"64:ff9b::127.0.0.1", AddressClass::Loopback},
      {"64:ff9b::8.8.8.8", AddressClass::Public},
      {"::fffe:127.0.0.1", AddressClass::Public},  // not a mapped form
      // No address at all.
      {"", AddressClass::NotAnAddress},
      {"localhost", AddressClass::NotAnAddress},
      {"127.1", AddressClass::NotAnAddress},
      {"0x7f.0.0.1", AddressClass::NotAnAddress},
      {"256.0.0.1", AddressClass::NotAnAddress},
      {"[::1]", AddressClass::NotAnAddress},
      {"1.2.3.4 ", AddressClass::NotAnAddress},
      {std::string(60, '1'), AddressClass::NotAnAddress},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyAddress(c.address), c.kind) << c.address;
}

// The article is part of the words, "an" before unspecified and "a" before the others.
TEST(AddressClassTest, NamesEachClassInWords) {
  EXPECT_EQ(AddressClassWords(AddressClass::Loopback), "a loopback address");
  EXPECT_EQ(AddressClassWords(AddressClass::LinkLocal), "a link-local address");
  EXPECT_EQ(AddressClassWords(AddressClass::Private), "a private address");
  EXPECT_EQ(AddressClassWords(AddressClass::Unspecified), "an unspecified address");
}

}  // namespace
}  // namespace sonavire::web
