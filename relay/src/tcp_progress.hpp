// How far a socket's peer has read: the kernel's count of the bytes it acknowledged. Apart from
// the rest of the server because Linux's <linux/tcp.h>, which has that count, cannot share a
// translation unit with glibc's <netinet/tcp.h>, which Asio includes.
#pragma once
#include <cstdint>

namespace relay {

// Bytes the peer has acknowledged on this TCP socket so far (0 when the kernel does not say):
// a writer makes progress while it grows.
std::uint64_t bytes_acked(int fd);

}  // namespace relay
