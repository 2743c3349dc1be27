#include "tcp_progress.hpp"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace relay {

std::uint64_t bytes_acked(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  // An older kernel fills less of the struct than these headers know: the count must be in it.
  constexpr socklen_t needed = offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || len < needed) return 0;
  return info.tcpi_bytes_acked;
}

}  // namespace relay
