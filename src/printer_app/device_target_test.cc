/*
 * Runs device URIs through the reader and the check made before a printer is added, with no device
 * or file opened. Tables of URIs go through the same calls: good ones must give back an exact
 * target, bad ones must fail with a reason. The last test replaces the look-up of device paths by
 * a lambda, so its outcome does not hang on the devices of the machine that runs it.
 */
#include "printer_app/device_target.h"

#include <gtest/gtest.h>

namespace quill::printer_app {
namespace {

// The tables below spell this path out in their URIs and expected paths, so a change here must be
// made there too.
constexpr char kFolder[] = "/var/lib/app/output";

// The defaults repeat those of DeviceTarget, so a case states only what its URI sets.
DeviceTarget target(DeviceKind kind, std::string uri, std::string path, int baud = 9600,
                    FlowControl flow = FlowControl::AsFound, NetworkPrinterAddress address = {}) {
  // Filled by position: the order must stay that of the fields in DeviceTarget.
  return {kind, std::move(uri), std::move(path), baud, flow, std::move(address)};
}

TEST(DeviceTarget, OurSchemesNameTheirDevice) {
  const std::vector<DeviceTarget> cases = {
      target(DeviceKind::Lp, "lp:/dev/usb/lp0", "/dev/usb/lp0"),
      target(DeviceKind::Lp, "lp:///dev/lp1", "/dev/lp1"),
      target(DeviceKind::Serial, "serial:/dev/ttyS0", "/dev/ttyS0"),
      target(DeviceKind::Serial, "serial:/dev/ttyUSB1?baud=19200", "/dev/ttyUSB1", 19200),
      target(DeviceKind::Serial, "serial:/dev/ttyS0?flow=xonxoff&baud=1200", "/dev/ttyS0", 1200,
             FlowControl::XonXoff),
      target(DeviceKind::Serial, "serial:/dev/ttyS0?flow=rtscts", "/dev/ttyS0", 9600,
             FlowControl::RtsCts),
      target(DeviceKind::Serial, "serial:/dev/ttyS0?flow=none", "/dev/ttyS0", 9600,
             FlowControl::None),
      target(DeviceKind::Socket, "socket://printer.lan", "", 9600, FlowControl::AsFound,
             {"printer.lan", "9100", false}),
      target(DeviceKind::Socket, "socket://[::1]:9101", "", 9600, FlowControl::AsFound,
             {"::1", "9101", true}),
      target(DeviceKind::File, "output:report.prn", "/var/lib/app/output/report.prn"),
      target(DeviceKind::File, "file:///var/lib/app/output/out", "/var/lib/app/output/out"),
      target(DeviceKind::Folder, "file:///var/lib/app/output/", "/var/lib/app/output"),
      target(DeviceKind::Folder, "file:/var/lib/app/output", "/var/lib/app/output"),
      target(DeviceKind::Preview, "preview:pages", "/var/lib/app/output/pages"),
  };
  for (const DeviceTarget& t : cases) {
    EXPECT_TRUE(isOwnScheme(t.uri)) << t.uri;
    const Result<DeviceTarget> r = readDeviceTarget(t.uri, kFolder);
    // ASSERT leaves the test here, since the next line dereferences a result that must hold a
    // target.
    ASSERT_TRUE(r) << t.uri << ": " << r.reason();
    // Compares every field, so a serial setting left changed on a socket target would fail too.
    EXPECT_EQ(*r, t) << t.uri;
  }
  // The folder as configured, with a slash at its end.
  EXPECT_EQ(readDeviceTarget("output:a", "/out/")->path, "/out/a");
}

TEST(DeviceTarget, ReachesNoOtherFileOfTheServersUser) {
  // Near misses matter most here: for "/var/lib/app/outputs/x" the part before the last slash is
  // compared whole with the folder, where a prefix test would let it through.
  for (const char* uri : {
           "lp:/etc/passwd",
           "lp:/dev/lp0/../../etc/passwd",
           "lp:/dev/sda",
           "serial:/dev/ttyS0?baud=9601",
           "serial:/dev/ttyS0?baud=9600&baud=1200",
           "serial:/dev/ttyS0?parity=odd",
           "serial:/dev/ttyS0?flow=dtr",
           "serial:/home/u/x",
           "socket://printer:0",
           "socket://",
           "output:../state",
           "output:.hidden",
           "output:a/b",
           "output:",
           "output:a?x=1",
           "preview:../spool",
           "preview:/tmp/x",
           "file:///home/user/.bashrc",
           "file:///var/lib/app/output/../app.state",
           "file:///var/lib/app/output/?ext=sh",
           "file:///var/lib/app",
           "file:///",
           "file:///var/lib/app/outputs/x",
           "file:///var/lib/app/output/sub/x",
           "file:///var/lib/app/output/x?ext=sh",
       }) {
    // The scheme alone decides this, so a malformed URI is still ours and the refusal has to come
    // from the reader.
    EXPECT_TRUE(isOwnScheme(uri)) << uri;
    const Result<DeviceTarget> r = readDeviceTarget(uri, kFolder);
    EXPECT_FALSE(r) << uri;
    EXPECT_FALSE(r.reason().empty()) << uri;
  }
  // No output folder, no file of it.
  EXPECT_FALSE(readDeviceTarget("output:a", ""));
}

TEST(DeviceTarget, PapplsOwnSchemesAreNotOurs) {
  // "lpx:" begins with "lp" but has no colon right after it, and a bare "lp" has no colon at all.
  for (const char* uri : {"usb://EPSON/LX-350?serial=1", "dnssd://x", "lpx:/dev/lp0", "lp"}) {
    EXPECT_FALSE(isOwnScheme(uri)) << uri;
  }
}

TEST(DeviceTarget, AddedDevicesThatCanNeverPrintAreToldBeforeTheServerIsAsked) {
  const auto onlyLp0 = [](const std::string& path) { return path == "/dev/usb/lp0"; };
  struct Case {
    const char* uri;
    bool known;
    bool local;
    const char* problem;  // the start of what is said; "" for nothing
  };
  // The form is judged before the device is looked for: "baud=1" is told as a bad serial line,
  // although the lambda knows no ttyS0 either.
  const Case cases[] = {
      {"lp:/dev/usb/lp0", true, true, ""},
      {"lp:/dev/usb/lp1", true, true, "no such device"},
      {"lp:/dev/usb/lp1", true, false, ""},  // another machine's device
      {"serial:/dev/ttyS3?baud=9600", true, true, "no such device"},
      {"serial:/dev/ttyS0?baud=1", true, true, "not a serial line"},
      {"output:../state", true, true, "not a file name of the output folder"},
      {"preview:pages", true, true, ""},
      {"file:///anywhere/x", true, true, ""},  // the server knows its output folder
      {"usb://EPSON/LX-350", true, true, ""},
      {"bogus:/x", false, true, "no such kind of device"},
  };
  for (const Case& c : cases) {
    // nullptr becomes an empty std::function, which skips the look-up.
    const Status added =
        addedDeviceProblem(c.uri, c.known, c.local ? std::function(onlyLp0) : nullptr);
    // Every reason starts with "", so the second half is what demands success for an empty problem
    // and failure for any other.
    EXPECT_TRUE(added.reason().starts_with(c.problem) && bool(added) == !*c.problem)
        << c.uri << ": " << added.reason();
  }
}

}  // namespace
}  // namespace quill::printer_app
