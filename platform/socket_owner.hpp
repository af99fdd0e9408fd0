#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumen::platform {

// The user that owns the TCP socket on this machine whose own address is `local` and whose
// peer is `remote`, as the kernel lists it in /proc/net/tcp (and in /proc/net/tcp6, where an
// IPv4 connection of a dual-stack socket stands as ::ffff:a.b.c.d). None when no such socket is
// listed as an established connection that a process still holds: a socket of another network
// namespace, or one already closed or gone.
std::optional<uid_t> tcp_socket_owner(const sockaddr_in& local, const sockaddr_in& remote);

// The uid column of the row of `table` (the text of /proc/net/tcp or tcp6) whose local and
// remote address columns equal `local` and `remote` in the table's own hexadecimal form, whose
// state is established (01) and whose inode is not 0; rows of closed sockets name no owner.
std::optional<uid_t> owner_in_socket_table(std::string_view table, std::string_view local, std::string_view remote);

// An IPv4 address and port in the hexadecimal form of /proc/net/tcp ("0100007F:1F90"), or of
// /proc/net/tcp6 as the IPv4-mapped address ("0000000000000000FFFF00000100007F:1F90").
std::string socket_table_address(const sockaddr_in& address, bool as_tcp6);

}  // namespace lumen::platform
