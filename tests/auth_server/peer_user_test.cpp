#include "auth_server/peer_user.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "auth_server/auth_server.h"
#include "dispatch/fake_app_handle.h"
#include "../common/as_user.h"

using namespace pellorin;
using namespace pellorin::auth_server;

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Entries as the kernel writes them: 127.0.0.1 is 0100007F, port 1430 is 0596.
// The peer's socket (local 127.0.0.1:40000, remote :1430) belongs to uid 1001;
// the server's own end of the connection, with the addresses the other way
// round, to uid 1000.
constexpr std::string_view kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:0596 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1 0 100 0 0 10 0\n"
    "   1: 0100007F:0596 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 12 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:9C40 0100007F:0596 01 00000000:00000000 00:00000000 00000000  1001        0 13 1 0 20 4 30 10 -1\n"
    // A peer that sent its request and closed at once: TIME_WAIT, no socket
    // (inode 0), and uid 0 whoever it was.
    "   3: 0100007F:9C42 0100007F:0596 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0000000000000000\n"
    "   4: 0100007F:9C43 0100007F:0596 05 00000000:00000000 00:00000000 00000000     0        0 0 1 0000000000000000 20 4 30 10 -1\n";
constexpr std::string_view kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:0596 01 00000000:00000000 "
    "00:00000000 00000000    65534        0 14 1 0 20 4 30 10 -1\n";

TEST(PeerUser, TheEntryOfThePeersSocketNamesItsUser) {
  struct Row {
    std::string_view table;
    uint16_t peer_port;
    std::optional<uid_t> uid;
  } rows[] = {
      {kTcp, 40000, 1001},      // not the server's own end (1000)
      {kTcp6, 40001, 65534},    // an IPv6 socket that connected to the IPv4 address
      {kTcp, 40001, std::nullopt},
      {kTcp, 40002, std::nullopt},  // TIME_WAIT: not root's
      {kTcp, 40003, std::nullopt},  // FIN_WAIT2
      {kTcp6, 40000, std::nullopt},
      {"", 40000, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.peer_port);
    EXPECT_EQ(peer_uid_in_table(r.table, loopback(r.peer_port), loopback(1430)), r.uid);
  }
}

// What a client of the given user gets from the server: its answer, or ""
// when the connection was closed without one.
std::string answer_as(uid_t uid, int port) {
  const std::string answered = "answered:";
  std::string seen = test_support::as_user(uid, [&] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return std::string("<no connection>");
    const char request[] = "GET /auth/callback?token=a&refresh=b&provider=google HTTP/1.1\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    std::string got = answered;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return std::string("<neither an answer nor a close>");
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
  });
  if (seen.rfind(answered, 0) != 0) return "<client failed: " + seen + ">";
  return seen.substr(answered.size());
}

TEST(PeerUser, AConnectionFromAnotherUserIsClosedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "a client of another user needs a test run as root";
  dispatch::FakeAppHandle app;
  AuthServerOptions options;
  options.port = 0;
  auto server = AuthServer::start(app, options);
  ASSERT_TRUE(server.ok()) << server.error();
  const int port = server.value()->port();

  testing::internal::CaptureStderr();
  EXPECT_EQ(answer_as(65534, port), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Refused a connection from another user of this machine"), std::string::npos) << err;
  EXPECT_TRUE(app.events().empty());

  EXPECT_EQ(answer_as(::getuid(), port).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(app.events().size(), 1u);
}

}  // namespace
