/*
 * Runs makePrivateFolder on real entries in a scratch folder: one open to its group, a plain file
 * and, as root, a folder of another user, checking the mode or the words of the refusal.
 */
#include "printer_app/private_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace quill::printer_app {
namespace {

int openFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(PrivateFolder, AFolderOthersCouldEnterIsMadePrivateAndAnythingElseIsRefused) {
  testing::ScratchDir dir;
  const std::string open = dir.file("open"), file = dir.file("file");
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  // The umask may cut mkdir's mode, so chmod fixes it: 0775 & 077 is 075, not zero, and the call
  // has to change the mode.
  ASSERT_EQ(::chmod(open.c_str(), 0775), 0);
  int fd = openFolder(open);
  EXPECT_TRUE(makePrivateFolder(fd, "the folder"));
  ::close(fd);
  EXPECT_EQ(modeOf(open), 0700u);

  ASSERT_GE(fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 0);
  EXPECT_EQ(makePrivateFolder(fd, "the folder").reason(), "the folder is not a folder");
  ::close(fd);

  // Another user's folder is never taken over, even by root, who could change its mode.
  if (::geteuid() != 0) return;
  const std::string theirs = dir.file("theirs");
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  // Giving a folder away needs root. The owner check then fails before fchmod is reached, so 0755
  // stays.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  fd = openFolder(theirs);
  EXPECT_EQ(makePrivateFolder(fd, "the folder").reason(), "the folder belongs to another user");
  ::close(fd);
  EXPECT_EQ(modeOf(theirs), 0755u);
}

}  // namespace
}  // namespace quill::printer_app
