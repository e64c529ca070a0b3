#include "auth_server/peer_user.h"

#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pellorin::auth_server {
namespace {

// An address as the tables write it: the 32-bit words of the address as they
// lie in memory, each as 8 upper-case hexadecimal digits, then ":" and the
// port as 4 digits. An IPv4 address in tcp6 is the mapped form ::ffff:a.b.c.d.
std::string table_address(const sockaddr_in& a, bool mapped) {
  char text[64];
  if (!mapped) {
    std::snprintf(text, sizeof text, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
  } else {
    const uint32_t ffff = htonl(0xFFFF);
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", 0u, 0u, ffff, a.sin_addr.s_addr, ntohs(a.sin_port));
  }
  return text;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

std::optional<uid_t> find_in(std::string_view table, const std::string& local, const std::string& remote) {
  while (!table.empty()) {
    size_t lf = table.find('\n');
    std::string_view line = table.substr(0, lf);
    table.remove_prefix(lf == std::string_view::npos ? table.size() : lf + 1);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    auto f = fields(line);
    if (f.size() < 10 || f[1] != local || f[2] != remote) continue;
    // An entry without a socket (inode 0: TIME_WAIT, FIN_WAIT2 after the
    // peer closed) is listed with uid 0 whoever made it: its user is unknown.
    if (f[9] == "0") continue;
    uid_t uid = 0;
    for (char c : f[7]) {
      if (c < '0' || c > '9') return std::nullopt;
      uid = uid * 10 + static_cast<uid_t>(c - '0');
    }
    return uid;
  }
  return std::nullopt;
}

std::string read_table(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<uid_t> peer_uid_in_table(std::string_view table, const sockaddr_in& peer, const sockaddr_in& ours) {
  if (auto uid = find_in(table, table_address(peer, false), table_address(ours, false))) return uid;
  return find_in(table, table_address(peer, true), table_address(ours, true));
}

std::optional<uid_t> loopback_peer_uid(int fd) {
  sockaddr_in peer{}, ours{};
  socklen_t len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return std::nullopt;
  len = sizeof ours;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &len) != 0 || ours.sin_family != AF_INET) return std::nullopt;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"})
    if (auto uid = peer_uid_in_table(read_table(path), peer, ours)) return uid;
  return std::nullopt;
}

}  // namespace pellorin::auth_server
