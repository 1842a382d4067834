#pragma once
// The IPv4 broadcast address of a network interface, as dotted text.
//
// Threads: any.

#include <optional>
#include <string>

struct ifaddrs;

namespace tonaric {

// Nothing when the interface list cannot be read, or the interface has no IPv4 address with
// a broadcast address.
std::optional<std::string> ipv4BroadcastAddressOfInterface(const std::string& interfaceName);
// The same over an interface list of the caller's (as getifaddrs gives it). An IPv4 entry of a
// broadcast interface without a broadcast address gets the one its netmask gives.
std::optional<std::string> ipv4BroadcastAddressOfInterface(const std::string& interfaceName, const ifaddrs* list);

}  // namespace tonaric
