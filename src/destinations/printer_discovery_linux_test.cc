// The printers found in a fake tree laid out as the kernel lays out sysfs, /proc and /dev.
#include "destinations/printer_discovery_linux.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.h"
#include "support/script_run.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

class FakeTree {
 public:
  FakeTree() {
    tree_.sys = dir_.file("sys");
    tree_.proc = dir_.file("proc");
    tree_.dev = dir_.file("dev");
    fs::create_directories(tree_.dev + "/usb");
  }
  const SystemTree& tree() const { return tree_; }
  const std::string& folder() const { return dir_.path(); }

  // A usblp device: the class entry, its interface's ieee1284_id (unless empty) and /dev/usb/lpN.
  void usbPrinter(int n, const std::string& deviceId) {
    const std::string entry = tree_.sys + "/class/usbmisc/lp" + std::to_string(n);
    fs::create_directories(entry + "/device");
    if (!deviceId.empty()) write(entry + "/device/ieee1284_id", deviceId + "\n");
    write(tree_.dev + "/usb/lp" + std::to_string(n), "");
  }
  void parallelPort(int n, const std::string& autoprobe) {
    fs::create_directories(tree_.sys + "/class/printer/lp" + std::to_string(n));
    const std::string port = tree_.proc + "/sys/dev/parport/parport" + std::to_string(n);
    fs::create_directories(port);
    write(port + "/autoprobe", autoprobe);
    write(tree_.dev + "/lp" + std::to_string(n), "");
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }

 private:
  testing::ScratchDir dir_;
  SystemTree tree_;
};

TEST(PrinterDiscovery, UsbPrintersWithAndWithoutAnIdThenParallelPorts) {
  FakeTree fake;
  fake.usbPrinter(10, "MFG:EPSON;CMD:ESCP9;MDL:LX-350;CLS:PRINTER;");
  fake.usbPrinter(2, "");
  fake.parallelPort(0, "CLASS:PRINTER;\nMODEL:LQ-570;\nMANUFACTURER:EPSON;\n");
  // A port whose probe read nothing.
  fake.parallelPort(1, "");
  // Not a printer: other usbmisc devices share the class.
  fs::create_directories(fake.tree().sys + "/class/usbmisc/hiddev0");

  const std::vector<FoundPrinter> found = findDevicePrinters(fake.tree());
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].destination, fake.tree().dev + "/usb/lp2");
  EXPECT_EQ(found[0].kind, "USB printer");
  EXPECT_EQ(found[0].identity, "");
  EXPECT_EQ(found[1].destination, fake.tree().dev + "/usb/lp10");
  EXPECT_EQ(found[1].identity, "EPSON LX-350");
  EXPECT_EQ(found[1].state, "may be opened");
  EXPECT_EQ(found[2].destination, fake.tree().dev + "/lp0");
  EXPECT_EQ(found[2].kind, "parallel port");
  EXPECT_EQ(found[2].identity, "EPSON LQ-570");
  EXPECT_EQ(found[3].destination, fake.tree().dev + "/lp1");
  EXPECT_EQ(found[3].identity, "");
  EXPECT_EQ(usbPrinterDeviceId(fake.tree(), 10), "MFG:EPSON;CMD:ESCP9;MDL:LX-350;CLS:PRINTER;\n");
}

TEST(PrinterDiscovery, AnEmptyTreeHasNoPrinters) {
  FakeTree fake;
  EXPECT_TRUE(findDevicePrinters(fake.tree()).empty());
  EXPECT_TRUE(findDevicePrinters({"/nonexistent/sys", "/nonexistent/proc", "/dev"}).empty());
}

TEST(PrinterDiscovery, ADeviceWithoutItsFileSaysSo) {
  FakeTree fake;
  fake.usbPrinter(0, "MFG:EPSON;MDL:LX-350;");
  fs::remove(fake.tree().dev + "/usb/lp0");
  const std::vector<FoundPrinter> found = findDevicePrinters(fake.tree());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, "no device file");
}

// Run as a user who is not in the device's group: the state names the group. The check runs in
// a child that gives up root, so that the test process keeps its own rights.
TEST(PrinterDiscovery, ADeviceOfAnotherGroupNamesTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  FakeTree fake;
  fake.usbPrinter(0, "MFG:EPSON;MDL:LX-350;");
  const std::string device = fake.tree().dev + "/usb/lp0";
  // Group 7 is lp on Debian; the name is whatever this machine calls it.
  ASSERT_EQ(::chown(device.c_str(), 0, 7), 0);
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
  for (std::string folder = fs::path(device).parent_path(); folder.size() >= 2;
       folder = fs::path(folder).parent_path()) {
    ::chmod(folder.c_str(), 0755);
    if (folder == fake.folder()) break;
  }
  const testing::ScriptOutcome child = testing::runInChild(
      [&] {
        const std::vector<FoundPrinter> found = findDevicePrinters(fake.tree());
        const std::string state =
            found.size() == 1 ? found[0].state : "found " + std::to_string(found.size());
        return ::write(1, state.data(), state.size()) == static_cast<ssize_t>(state.size()) ? 0 : 1;
      },
      testing::RunAs{nobody->pw_uid, nobody->pw_gid});
  ASSERT_TRUE(child.exited(0)) << child.waitStatus;
  const group* lp = ::getgrgid(7);
  EXPECT_EQ(child.out, "no access: group " + std::string(lp ? lp->gr_name : "7"));
}

}  // namespace
}  // namespace quill
