#include "printer_app/socket_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace quill::printer_app {
namespace {

// The scratch folder is the user's own and private, as a systemd RuntimeDirectory or a
// test's TMPDIR is: the socket goes straight in.
TEST(SocketFolder, APrivateTemporaryFolderIsUsedAsItIs) {
  testing::ScratchDir dir;
  ::chmod(dir.path().c_str(), 0770);
  const Result<SocketFolder> mine =
      privateSocketFolder("app", ::getuid(), dir.path().c_str(), dir.path().c_str());
  ASSERT_TRUE(mine) << mine.reason();
  EXPECT_EQ(mine->path, dir.path());
  EXPECT_EQ(mine->variable, ::getuid() == 0 ? "SNAP_COMMON" : "TMPDIR");
}

// A folder others may enter (/tmp, /run) gets a folder of the user's own inside; one there of
// the wrong kind is refused rather than used.
TEST(SocketFolder, AFolderOpenToOthersGetsAPrivateOneInside) {
  testing::ScratchDir dir;
  ::chmod(dir.path().c_str(), 01777);
  const std::string own = dir.file("app-" + std::to_string(::getuid()));
  const Result<SocketFolder> made =
      privateSocketFolder("app", ::getuid(), dir.path().c_str(), dir.path().c_str());
  ASSERT_TRUE(made) << made.reason();
  EXPECT_EQ(made->path, own);
  struct stat info {};
  ASSERT_EQ(::stat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Made before, it is taken again.
  EXPECT_TRUE(privateSocketFolder("app", ::getuid(), dir.path().c_str(), dir.path().c_str()));

  ::chmod(own.c_str(), 0755);
  EXPECT_FALSE(privateSocketFolder("app", ::getuid(), dir.path().c_str(), dir.path().c_str()));
  ::rmdir(own.c_str());
  ASSERT_EQ(::symlink(dir.path().c_str(), own.c_str()), 0);
  EXPECT_FALSE(privateSocketFolder("app", ::getuid(), dir.path().c_str(), dir.path().c_str()));
  ::unlink(own.c_str());
  ::chmod(dir.path().c_str(), 0700);
}

// Where PAPPL 1.3's sub-commands look for the server: a user's socket carries the uid.
TEST(SocketFolder, TheSocketIsNamedAsPapplNamesIt) {
  const SocketFolder folder{"TMPDIR", "/tmp/app-1000"};
  EXPECT_EQ(socketFile(folder, "app", 1000), "/tmp/app-1000/app1000.sock");
  EXPECT_EQ(socketFile({"SNAP_COMMON", "/run"}, "app", 0), "/run/app.sock");
}

}  // namespace
}  // namespace quill::printer_app
