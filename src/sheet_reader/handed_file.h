#pragma once
// How the program hands a workbook to its reader: one message on the reader's
// standard input (a socket) holding the file's kind ("xls" or "xlsx") with
// the file's open descriptor. Shared by the reader and the confined stand-in
// of its tests, so that both take a file the same way.

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace pellorin::sheet_reader {

struct HandedFile {
  std::string kind;
  int fd = -1;
};

// Waits for the file on `socket`; nothing when the socket closed without a
// message (the read was called off) or the message is not a kind with one
// descriptor.
inline std::optional<HandedFile> receive_handed_file(int socket) {
  char kind[16];
  iovec part{kind, sizeof kind};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  const cmsghdr* rights = CMSG_FIRSTHDR(&message);
  if (rights == nullptr || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS ||
      rights->cmsg_len != CMSG_LEN(sizeof(int)) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
    return std::nullopt;
  HandedFile file{std::string(kind, static_cast<size_t>(n))};
  std::memcpy(&file.fd, CMSG_DATA(rights), sizeof file.fd);
  return file;
}

}  // namespace pellorin::sheet_reader
