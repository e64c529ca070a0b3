// init_database: the lines of a first and a later start, and the ways it ends on
// bad ground (a directory that cannot be made, a file that is no database, a
// locked file, a directory the user may not write).
#include "database/init.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "test_support.h"

namespace pellorin::database {
namespace {

using testing::QuietInit;
using testing::scalar;
using testing::TempDir;

const std::string kUnableToOpen = "error returned from database: (code: 14) unable to open database file";

TEST(InitDatabase, FirstStartCreatesDirectoryFileSchemaAndGuest) {
  TempDir dir;
  std::string parent = dir.file("a/b");
  std::string path = parent + "/pellorin.db";
  QuietInit quiet;
  auto db = init_database(path, quiet.options());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(quiet.out.str(), "Attempting to create database at: " + path + "\nCreating directory: " + parent +
                                 "\nDatabase URL: sqlite:" + path + "\nCreated guest user and guide phrases\n");
  EXPECT_EQ(quiet.err.str(), "Failed to connect to database: " + kUnableToOpen + "\n");
  struct stat st {};
  ASSERT_EQ(stat(parent.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM phrases"), 65);
  EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
}

TEST(InitDatabase, LaterStartConnectsAtOnceAndAddsNothing) {
  TempDir dir;
  std::string path = dir.file("pellorin.db");
  {
    QuietInit first;
    auto db = init_database(path, first.options());
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db->execute("DELETE FROM phrases").ok());  // the guide content is not brought back
  }
  QuietInit quiet;
  auto db = init_database(path, quiet.options());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(quiet.out.str(), "Attempting to create database at: " + path + "\nCreating directory: " + dir.path() +
                                 "\nDatabase URL: sqlite:" + path + "\nSuccessfully connected to database\n");
  EXPECT_EQ(quiet.err.str(), "");
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM phrases"), 0);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM phrase_groups"), 5);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM users"), 1);
}

TEST(InitDatabase, DirectoryThatCannotBeMadeEndsBeforeTheUrl) {
  TempDir dir;
  std::ofstream(dir.file("plain")) << "x";
  std::string path = dir.file("plain/sub/pellorin.db");
  QuietInit quiet;
  auto db = init_database(path, quiet.options());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(), "error communicating with database: Failed to create database directory: Not a directory "
                        "(os error 20)");
  EXPECT_EQ(quiet.err.str(), "Failed to create database directory: Not a directory (os error 20)\n");
  EXPECT_EQ(quiet.out.str(), "Attempting to create database at: " + path + "\nCreating directory: " +
                                 dir.file("plain/sub") + "\n");
}

TEST(InitDatabase, FileThatIsNoDatabaseIsLeftAsItWas) {
  TempDir dir;
  std::string path = dir.file("pellorin.db");
  std::string junk(4096, 'j');
  std::ofstream(path, std::ios::binary) << junk;
  QuietInit quiet;
  auto db = init_database(path, quiet.options());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(), "error returned from database: (code: 26) file is not a database");
  EXPECT_EQ(testing::read_file(path), junk);
}

TEST(InitDatabase, LockedFileFailsWithSQLitesBusyText) {
  TempDir dir;
  std::string path = dir.file("pellorin.db");
  QuietInit first;
  auto holder = init_database(path, first.options());
  ASSERT_TRUE(holder.ok()) << holder.error();
  auto lock = holder->acquire();
  ASSERT_TRUE(lock.ok());
  ASSERT_TRUE((*lock)->execute("BEGIN EXCLUSIVE").ok());

  PoolLimits limits;
  limits.busy_timeout = std::chrono::milliseconds(50);
  QuietInit quiet;
  auto db = init_database(path, quiet.options(limits));
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(), "error returned from database: (code: 5) database is locked");
}

TEST(InitDatabase, AnExistingNameIsNotCreatedAgain) {
  // Something that exists but cannot be opened as a database (here a folder):
  // both attempts fail, and creating it is not tried.
  TempDir dir;
  std::string path = dir.file("pellorin.db");
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  QuietInit quiet;
  auto db = init_database(path, quiet.options());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(quiet.err.str().find("Failed to create database file"), std::string::npos) << quiet.err.str();
  EXPECT_NE(quiet.err.str().find("Second connection attempt failed: "), std::string::npos) << quiet.err.str();
}

// Runs init_database where the directory may not be written: as this user, or as
// "nobody" in a child process when the tests run as root (who may write anywhere).
TEST(InitDatabase, ReadOnlyDirectoryEndsWithTheSecondAttemptsError) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string locked = dir.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  std::string path = locked + "/pellorin.db";

  auto attempt = [&]() {
    QuietInit quiet;
    auto db = init_database(path, quiet.options());
    return (db.ok() ? std::string("ok") : db.error()) + "\n--\n" + quiet.err.str();
  };
  std::string seen;
  if (geteuid() != 0) {
    seen = attempt();
  } else {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      std::string text = attempt();
      ssize_t written = write(pipe_fds[1], text.data(), text.size());
      _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) seen.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(seen, kUnableToOpen + "\n--\n" + "Failed to connect to database: " + kUnableToOpen +
                      "\nFailed to create database file: Permission denied (os error 13)\n" +
                      "Second connection attempt failed: " + kUnableToOpen + "\n");
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace pellorin::database
