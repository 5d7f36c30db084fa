#pragma once
// What kind of network an IP address belongs to, for the rule that a link found on a
// public server may not lead into the listener's own machine or network.
//
// Pure function: any thread, no locks, never throws.

#include <string_view>

namespace sonavire::web {

enum class AddressClass {
  Public,
  Loopback,      // 127.0.0.0/8, ::1
  LinkLocal,     // 169.254.0.0/16, fe80::/10
  Private,       // 10/8, 172.16/12, 192.168/16, 100.64/10 (a carrier's shared space,
                 // also used by overlay networks), fc00::/7, fec0::/10
  Unspecified,   // 0.0.0.0/8, :: (connecting to them reaches this machine)
  NotAnAddress,  // text that is neither a dotted IPv4 nor an IPv6 address
};

// The class of a numeric address as the network library reports the one it connected
// to: "192.0.2.7", "2001:db8::1" (no brackets; a zone such as "%eth0" is ignored). An
// IPv6 address that carries an IPv4 one (mapped ::ffff:a.b.c.d, the old compatible
// ::a.b.c.d, the NAT64 prefix 64:ff9b::/96) has the class of that IPv4 address.
AddressClass ClassifyAddress(std::string_view address) noexcept;

// Words for a class inside a sentence: "a loopback address", "a private address", ...
std::string_view AddressClassWords(AddressClass kind) noexcept;

}  // namespace sonavire::web
