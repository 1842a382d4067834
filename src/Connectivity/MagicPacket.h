#pragma once
// Wake-on-LAN magic packets: the check of a MAC address as the user typed it, and the sending
// of one packet (six 0xFF bytes, then the six MAC bytes sixteen times) over UDP/IPv4.
//
// Name look-up and the socket sit behind MagicPacketSender, so that the app uses the system's
// while tests resolve from a table and send only to loopback listeners.
//
// Threads: any; sendMagicPacket blocks on the name look-up and the send (the controller calls
// it on its own serial queue, never on the main thread).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tonaric {

// Result codes of sendMagicPacket.
enum MagicPacketCode : int {
    kMagicPacketSent = 0,
    kMagicPacketNoSocket = 1,
    kMagicPacketNoBroadcast = 2,
    kMagicPacketInvalidMac = 3,
    kMagicPacketShortSend = 5,
    kMagicPacketBadPort = 6,  // not a UDP port (1 to 65535)
};

// The port Wake-on-LAN packets go to when the server record names none (the discard port).
inline constexpr int kMagicPacketDefaultPort = 9;

inline constexpr std::size_t kMagicPacketSize = 102;
using MagicPacketBytes = std::array<std::uint8_t, kMagicPacketSize>;

class MagicPacketSender {
public:
    virtual ~MagicPacketSender() = default;
    // The first IPv4 address of the host name (network byte order), or nothing.
    virtual std::optional<std::uint32_t> resolve(const std::string& host) = 0;
    // Sends the datagram to the address and port (both network byte order); answers
    // kMagicPacketSent, kMagicPacketNoSocket, kMagicPacketNoBroadcast or kMagicPacketShortSend.
    virtual int send(std::uint32_t address, std::uint16_t port, bool broadcast, const MagicPacketBytes& packet) = 0;
};

// The system's name look-up (getaddrinfo, IPv4) and a UDP socket per packet.
class SystemMagicPacketSender : public MagicPacketSender {
public:
    std::optional<std::uint32_t> resolve(const std::string& host) override;
    int send(std::uint32_t address, std::uint16_t port, bool broadcast, const MagicPacketBytes& packet) override;

    static std::shared_ptr<MagicPacketSender> shared();
};

// Twelve hexadecimal digits, bare or with ':' or '-' after every pair.
bool mac_isValidMacAddress(std::string_view mac);

// The packet for the first six hexadecimal pairs of the MAC string (pairs separated by ':',
// '-' or nothing; characters after the sixth pair are ignored), or nothing when it does not
// hold six pairs.
std::optional<MagicPacketBytes> magicPacketForMac(const char* mac);

// Builds and sends one packet to `host` (a name, else a dotted IPv4 address, else
// 255.255.255.255) at `port`; answers a MagicPacketCode. A port outside 1 to 65535 sends
// nothing (kMagicPacketBadPort).
int sendMagicPacket(const char* host, const char* mac, int port, bool broadcast, MagicPacketSender& sender);
int sendMagicPacket(const char* host, const char* mac, int port, bool broadcast);

}  // namespace tonaric
