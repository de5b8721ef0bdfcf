#include "cli/remedies.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "printer/printer_channel.h"
#include "support/scratch_dir.h"

namespace quill {
namespace {

using testing::ScratchDir;

// A device refused for want of rights names its group only when the group may write to it:
// joining a group that may only read would not help. The device is a file of the test's own
// with each mode, refused as the system refuses a device.
TEST(Remedies, JoiningTheDevicesGroupIsNamedOnlyWhenTheGroupMayWrite) {
  ScratchDir scratch;
  const std::string device = scratch.file("lp0");
  std::ofstream(device) << "";
  struct stat info {};
  ASSERT_EQ(::stat(device.c_str(), &info), 0);
  const group* owner = ::getgrgid(info.st_gid);
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(owner, nullptr);
  ASSERT_NE(user, nullptr);
  const std::string join = "the device belongs to group " + std::string(owner->gr_name) +
                           ": join it (sudo usermod -aG " + owner->gr_name + " " + user->pw_name +
                           ") and log in again";
  const struct {
    mode_t mode;
    int error;
    bool joinNamed;
  } cases[] = {
      {0660, EACCES, true},  {0620, EACCES, true},  {0660, EPERM, true},
      {0640, EACCES, false}, {0600, EACCES, false}, {0604, EACCES, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.mode << " errno " << std::dec << c.error);
    ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
    PrinterFailure failure;
    failure.fault.error = c.error;
    EXPECT_EQ(remedyFor(device, failure), c.joinNamed ? join : "");
    EXPECT_EQ(withRemedy("quillmnu: refused", device, failure),
              c.joinNamed ? "quillmnu: refused; " + join : "quillmnu: refused");
  }
  PrinterFailure refused;
  refused.fault.error = EACCES;
  EXPECT_EQ(remedyFor(scratch.file("gone"), refused), "");
}

}  // namespace
}  // namespace quill
