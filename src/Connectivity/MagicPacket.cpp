/*
 * Checks a MAC address, builds the wake-up packet from it and sends it as one UDP datagram.
 * sendMagicPacket validates its input first, then has the sender resolve the host and send.
 * Addresses and ports are already in network byte order when they reach the sender.
 */
#include "Connectivity/MagicPacket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tonaric {

namespace {

int magicPacketHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of two hexadecimal digits, or -1.
int parseHexPair(const char* p) {
    const int high = magicPacketHexDigit(p[0]);
    if (high < 0) return -1;
    const int low = magicPacketHexDigit(p[1]);
    return low < 0 ? -1 : high * 16 + low;
}

// Closes the socket however the send ends.
struct MagicPacketSocket {
    int fd;
    ~MagicPacketSocket() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::uint32_t> SystemMagicPacketSender::resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::optional<std::uint32_t> address;
    for (addrinfo* a = found; a && !address; a = a->ai_next)
        if (a->ai_family == AF_INET) address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

int SystemMagicPacketSender::send(std::uint32_t address, std::uint16_t port, bool broadcast,
                                  const MagicPacketBytes& packet) {
    // The guard closes the descriptor on every return below.
    MagicPacketSocket socket{::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
    if (socket.fd < 0) return kMagicPacketNoSocket;
    if (broadcast) {
        const int on = 1;
        if (::setsockopt(socket.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return kMagicPacketNoBroadcast;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = port;
    to.sin_addr.s_addr = address;
    const ssize_t sent =
        ::sendto(socket.fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A failed sendto answers -1, so it is reported as a short send too.
    return sent == static_cast<ssize_t>(packet.size()) ? kMagicPacketSent : kMagicPacketShortSend;
}

std::shared_ptr<MagicPacketSender> SystemMagicPacketSender::shared() {
    // A local static is initialised once even when several threads arrive together.
    static const std::shared_ptr<MagicPacketSender> sender = std::make_shared<SystemMagicPacketSender>();
    return sender;
}

bool mac_isValidMacAddress(std::string_view mac) {
    if (mac.empty()) return false;
    int digits = 0, separators = 0;
    for (const char c : mac) {
        if (magicPacketHexDigit(c) >= 0) {
            ++digits;
        } else if (c == ':' || c == '-') {
            if (digits == 0) return false;
            // Before this separator there must be one fewer than the pairs read: after 4 digits, 4
            // / 2 - 1 = 1 earlier separator.
            if (separators != digits / 2 - 1) break;
            ++separators;
        } else {
            // Makes the final test fail even if twelve digits have already been counted.
            separators = -1;
            break;
        }
    }
    return digits == 12 && (separators == 0 || separators == 5);
}

std::optional<MagicPacketBytes> magicPacketForMac(const char* mac) {
    if (!mac || !*mac) return std::nullopt;
    std::uint8_t bytes[6];
    const char* p = mac;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            // A separator is optional before each pair after the first; a hex digit here simply
            // starts the next pair.
            if (*p == ':' || *p == '-') ++p;
            else if (magicPacketHexDigit(*p) < 0) return std::nullopt;
        }
        // Tested in this order so that p[1] is not read past the terminator when the text ends at
        // p[0].
        if (!p[0] || !p[1]) return std::nullopt;
        const int byte = parseHexPair(p);
        if (byte < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(byte);
        p += 2;
    }
    MagicPacketBytes packet;
    std::memset(packet.data(), 0xFF, 6);
    // Six bytes of 0xFF plus 16 * 6 bytes of address fill the 102 bytes exactly, which matters
    // because the array starts uninitialised.
    for (int r = 0; r < 16; ++r) std::memcpy(packet.data() + 6 + r * 6, bytes, 6);
    return packet;
}

int sendMagicPacket(const char* host, const char* mac, int port, bool broadcast, MagicPacketSender& sender) {
    auto packet = magicPacketForMac(mac);
    // MAC and port are checked before the name look-up, so bad input is answered without blocking
    // or sending.
    if (!packet) return kMagicPacketInvalidMac;
    if (port < 1 || port > 65535) return kMagicPacketBadPort;
    const std::string name = host ? host : "";
    std::optional<std::uint32_t> address = sender.resolve(name);
    if (!address) {
        in_addr parsed{};
        if (::inet_pton(AF_INET, name.c_str(), &parsed) == 1) address = parsed.s_addr;
    }
    const std::uint32_t destination = address.value_or(htonl(INADDR_BROADCAST));
    // The range check above makes the narrowing to 16 bits lossless.
    return sender.send(destination, htons(static_cast<std::uint16_t>(port)), broadcast, *packet);
}

int sendMagicPacket(const char* host, const char* mac, int port, bool broadcast) {
    return sendMagicPacket(host, mac, port, broadcast, *SystemMagicPacketSender::shared());
}

}  // namespace tonaric
