// Keeps a fuzz target that runs the program on this machine, whatever its input names: a
// connection or a datagram to any address but a loopback one fails as if the network were
// down, and only numeric addresses and "localhost" resolve (no name ever reaches a name
// server). The program's calls go through these definitions, which hand what stays local on
// to the C library's.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace {

bool loopbackOnlyAddress(const sockaddr* address, socklen_t length) {
    if (!address || length < sizeof(sa_family_t)) return true;  // a socket that is connected already
    switch (address->sa_family) {
        case AF_UNIX:
        case AF_UNSPEC: return true;
        case AF_INET: {
            const auto* in = reinterpret_cast<const sockaddr_in*>(address);
            return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        }
        case AF_INET6: {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
            if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
            return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
        }
        default: return false;
    }
}

template <class Function>
Function loopbackOnlyNext(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    static const auto next = loopbackOnlyNext<int (*)(int, const sockaddr*, socklen_t)>("connect");
    if (!loopbackOnlyAddress(address, length)) {
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, address, length);
}

extern "C" ssize_t sendto(int fd, const void* buffer, size_t size, int flags, const sockaddr* address, socklen_t length) {
    static const auto next =
        loopbackOnlyNext<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    if (address && !loopbackOnlyAddress(address, length)) {
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, buffer, size, flags, address, length);
}

extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    static const auto next = loopbackOnlyNext<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    if (message && message->msg_name &&
        !loopbackOnlyAddress(static_cast<const sockaddr*>(message->msg_name), message->msg_namelen)) {
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, message, flags);
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    static const auto next =
        loopbackOnlyNext<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    if (node) {
        unsigned char numeric[sizeof(in6_addr)];
        const bool named = inet_pton(AF_INET, node, numeric) != 1 && inet_pton(AF_INET6, node, numeric) != 1;
        if (named && std::strcmp(node, "localhost") != 0) return EAI_NONAME;
    }
    return next(node, service, hints, result);
}
