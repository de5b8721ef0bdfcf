#include "printer_app/device_schemes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "printer_app/preview_device.h"
#include "support/faulty_printer.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace quill::printer_app {
namespace {

using testing::FaultyPrinter;
using testing::NetworkFault;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;
using Clock = std::chrono::steady_clock;

// A network printer that reads a little, then stalls for longer than the test waits for a cancel.
const NetworkFault kStalls{.stallAfter = 1000, .stallMs = 1500, .receiveBuffer = 4096};

// More than a device's buffers hold (a socket's, a pipe's).
const std::vector<std::uint8_t> kJob(16 << 20, 'x');

// A cancel ends a write or a finish that waits on a device that takes nothing more, a network
// printer's or a FIFO's whose reader never reads, long before the device's own time-out: nothing
// more is sent, the job is canceled rather than failed, and a network printer's connection is
// reset, so that it gets what it had acknowledged and never the rest.
TEST(DeviceJob, ACancelEndsAWaitOnADeviceThatTakesNothingMore) {
  ScratchDir dir;
  ASSERT_TRUE(setOutputFolder(dir.path()));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const int reader = ::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const bool network : {true, false}) {
    for (const bool atFinish : {false, true}) {
      SCOPED_TRACE(std::string(network ? "network printer" : "FIFO") +
                   (atFinish ? ", at the finish" : ", in a write"));
      // At the finish, the network printer has read the job but never closes its side.
      FaultyPrinter printer(atFinish ? NetworkFault{.closeDelayMs = 2000} : kStalls);
      if (network && !printer.ok()) GTEST_SKIP() << "no loopback printer";
      if (!network && atFinish) continue;  // a FIFO's job ends with its last byte taken
      DeviceJob job(network ? printer.setting() : "output:fifo", nullptr, "1-job", 24);
      std::atomic<bool> canceled{false};
      job.setCancelCheck([&] { return canceled.load(); });
      std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        canceled.store(true);
      });
      const Clock::time_point start = Clock::now();
      const bool done =
          atFinish ? job.write(std::span(kJob).first(1000)) && job.finish() : job.write(kJob);
      const Clock::duration waited = Clock::now() - start;
      cancel.join();
      EXPECT_FALSE(done);
      EXPECT_LT(waited, std::chrono::seconds(5)) << "the wait outlived the cancel";
      const DeviceProgress progress = job.progress();
      EXPECT_TRUE(progress.canceled);
      EXPECT_FALSE(progress.failed) << progress.reason;
      EXPECT_TRUE(progress.reason.empty()) << progress.reason;
      EXPECT_LE(progress.acknowledged, progress.taken);
      EXPECT_FALSE(job.write(kJob)) << "sent after the cancel";
      if (!network) continue;
      ASSERT_TRUE(printer.waitForJobs(1, 10000));
      EXPECT_EQ(printer.resets(), atFinish ? 0 : 1);
      EXPECT_GE(printer.jobs()[0].size(), progress.acknowledged);
      if (!atFinish) {
        EXPECT_LT(printer.jobs()[0].size(), progress.taken) << "the bytes held were sent on";
      }
    }
  }
  ::close(reader);
}

// A job that waits for the device another job holds hears its cancel meanwhile: it gives up the
// wait, sends nothing and is canceled, while the device stays the first job's; a job that is
// not canceled takes the device once the first lets go.
TEST(DeviceJob, ACancelEndsTheWaitForTheDeviceAnotherJobHolds) {
  ScratchDir dir;
  ASSERT_TRUE(setOutputFolder(dir.path()));
  std::optional<DeviceJob> first(std::in_place, "output:turns", nullptr, "1-job", 24);
  ASSERT_TRUE(first->write(std::span(kJob).first(10)));
  std::atomic<bool> canceled{false};
  std::atomic<int> asked{0};
  const auto check = [&] {
    ++asked;
    return canceled.load();
  };
  std::optional<DeviceProgress> given;
  std::thread second([&] {
    DeviceJob job("output:turns", nullptr, "2-job", 24, check);
    EXPECT_FALSE(job.write(std::span(kJob).first(10))) << "sent after giving up its wait";
    given = job.progress();
  });
  ASSERT_TRUE(testing::waitUntil([&] { return asked.load() > 0; }));
  canceled.store(true);
  second.join();
  ASSERT_TRUE(given);
  EXPECT_TRUE(given->canceled);
  EXPECT_FALSE(given->failed) << given->reason;
  EXPECT_EQ(given->taken, 0u);

  canceled.store(false);
  asked.store(0);
  bool wrote = false;
  std::thread third([&] {
    DeviceJob job("output:turns", nullptr, "3-job", 24, check);
    wrote = job.write(std::span(kJob).first(20)) && job.finish();
  });
  ASSERT_TRUE(testing::waitUntil([&] { return asked.load() > 0; }));
  ASSERT_TRUE(first->finish());
  first.reset();
  third.join();
  EXPECT_TRUE(wrote);
}

// A job ended without a successful finish, abandoned or only destroyed, leaves its network
// printer nothing more to print: the connection is reset, not closed after the bytes.
TEST(DeviceJob, AJobEndedWithoutItsFinishResetsItsConnection) {
  for (const bool abandoned : {true, false}) {
    SCOPED_TRACE(abandoned ? "abandoned" : "destroyed");
    FaultyPrinter printer(kStalls);
    ASSERT_TRUE(printer.ok());
    std::uint64_t taken = 0;
    {
      DeviceJob job(printer.setting(), nullptr, "1-job", 24);
      ASSERT_TRUE(job.write(std::span(kJob).first(64 * 1024)));
      taken = job.progress().taken;
      if (abandoned) {
        job.abandon();
        EXPECT_FALSE(job.write(kJob)) << "sent after the job was abandoned";
        EXPECT_LE(job.progress().acknowledged, taken);
      }
    }
    ASSERT_TRUE(printer.waitForJobs(1, 10000));
    EXPECT_EQ(printer.resets(), 1);
    EXPECT_LT(printer.jobs()[0].size(), taken) << "the bytes the system held were sent on";
  }
}

// Names planted in the output folder by whoever may write there never take a device's file out
// of it: a link as a file's name, as a job's file, as a preview's folder, or in the folder's
// own place, is refused, and what it points at is left as it was.
TEST(DeviceJob, NoDeviceFileIsReachedThroughASymbolicLink) {
  ScratchDir dir;
  const std::string output = dir.file("output"), outside = dir.file("outside");
  ASSERT_EQ(::mkdir(output.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  const std::string victim = outside + "/victim";
  writeFile(victim, "kept");
  const auto plant = [&](const std::string& name, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), (output + "/" + name).c_str()), 0) << name;
  };
  plant("victim", victim);
  plant("1-job.prn", victim);
  plant("pages", outside);

  // The folder in its own place: refused as a link, taken once it is a folder, and made private.
  plant("linked", output);
  EXPECT_EQ(setOutputFolder(output + "/linked").reason(),
            "the output folder " + output + "/linked is a symbolic link, which is never followed");
  ASSERT_TRUE(setOutputFolder(output));
  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the output folder was left open to others";

  struct Case {
    std::string uri;
    std::string says;
  };
  std::vector<Case> cases = {
      {"output:victim", "victim is a symbolic link, which is never followed"},
      {"file://" + output + "/", "1-job.prn is a symbolic link, which is never followed"},
  };
  if (previewAvailable()) {
    cases.push_back({"preview:pages", "the preview folder pages is a symbolic link"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    DeviceJob job(c.uri, nullptr, "1-job", 24);
    EXPECT_FALSE(job.write(std::span(kJob).first(10)) && job.finish());
    EXPECT_TRUE(job.progress().failed);
    EXPECT_NE(job.progress().reason.find(c.says), std::string::npos) << job.progress().reason;
  }
  EXPECT_EQ(readFile(victim), "kept");
  EXPECT_EQ(readFile(outside + "/1-job.pdf"), "") << "a preview was drawn outside";
  // A file of the folder's own is written as ever.
  DeviceJob plain("output:plain", nullptr, "2-job", 24);
  EXPECT_TRUE(plain.write(std::span(kJob).first(10)) && plain.finish()) << plain.progress().reason;
  EXPECT_EQ(readFile(output + "/plain"), std::string(10, 'x'));
}

TEST(DeviceJob, ThePreviewsPageLimitIsANumberOfPagesFromOne) {
  for (const char* refused : {"0", "-1", "", "x", "12a", "99999999999"}) {
    EXPECT_EQ(setPreviewPageLimit(refused).reason(),
              "preview-page-limit '" + std::string(refused) + "' is not a number of pages from 1");
  }
  for (const char* taken : {"1", "10000", static_cast<const char*>(nullptr)}) {
    EXPECT_TRUE(setPreviewPageLimit(taken));
  }
}

}  // namespace
}  // namespace quill::printer_app
