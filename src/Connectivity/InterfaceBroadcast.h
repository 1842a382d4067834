#pragma once
// The IPv4 broadcast address of a network interface, as dotted text.
//
// Threads: any.

#include <optional>
#include <string>

namespace tonaric {

// Nothing when the interface list cannot be read, or the interface has no IPv4 address with
// a broadcast address.
std::optional<std::string> ipv4BroadcastAddressOfInterface(const std::string& interfaceName);

}  // namespace tonaric
