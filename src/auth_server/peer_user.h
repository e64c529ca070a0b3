#pragma once
// Which user of this machine holds the other end of a loopback TCP
// connection: the uid of the peer's socket, from its entry in the kernel's
// socket tables (/proc/net/tcp, and /proc/net/tcp6 for an IPv6 socket that
// connected to an IPv4 address). The peer's socket is the entry whose local
// address is the peer's and whose remote address is ours.

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace pellorin::auth_server {

// The uid column of the entry in a table's text (the format of /proc/net/tcp
// or /proc/net/tcp6) whose local address is `peer` and remote address `ours`;
// none when no entry matches, or only one that no socket holds any more (its
// inode is 0 and its uid says nothing).
std::optional<uid_t> peer_uid_in_table(std::string_view table, const sockaddr_in& peer, const sockaddr_in& ours);

// The uid of the peer of the connected socket `fd`, looked up in the live
// tables; none when it cannot be told (the peer has gone, a table is unreadable).
std::optional<uid_t> loopback_peer_uid(int fd);

}  // namespace pellorin::auth_server
