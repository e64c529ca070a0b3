// A FUSE file system of one file, /sheet.xlsx, whose open never answers: a
// network mount or a FUSE file system that hangs, for the tests of the open's
// time limit.  Usage: hanging_fs MOUNTPOINT (stays in the foreground; end it
// with a signal, then detach the mount).
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

static int hanging_getattr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, "/sheet.xlsx") == 0) {
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = 4096;
    return 0;
  }
  return -ENOENT;
}

static int hanging_open(const char*, fuse_file_info*) {
  for (;;) ::pause();
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  fuse_operations operations{};
  operations.getattr = hanging_getattr;
  operations.open = hanging_open;
  // In the foreground, a thread for each request.
  char foreground[] = "-f";
  char* args[] = {argv[0], foreground, argv[1], nullptr};
  return fuse_main(3, args, &operations, nullptr);
}
