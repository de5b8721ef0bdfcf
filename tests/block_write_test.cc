// Blocks written to real descriptors as the file and device printers write a report: a FIFO whose
// reader is slower than the writer, one whose reader stops, and a regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "destinations/device_printer_linux.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace quill {
namespace {

using testing::readFile;

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

struct Fifo {
  testing::ScratchDir dir;
  std::string path = dir.file("printer");
  int reader = -1, writer = -1;
  Fifo() {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ::fcntl(reader, F_SETFL, 0);
  }
  ~Fifo() {
    ::close(reader);
    ::close(writer);
  }
};

// The time-out bounds each stall, not the whole: a reader that takes a pipe's worth every 100 ms
// gets a megabyte in far longer than the time-out, every byte in order.
TEST(BlockWrite, ASlowReaderGetsEveryByteThoughTheWholeTakesLongerThanTheTimeOut) {
  Fifo fifo;
  ::fcntl(fifo.writer, F_SETPIPE_SZ, 65536);
  const std::vector<std::uint8_t> sent = pattern(1 << 20);
  std::vector<std::uint8_t> got;
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(65536);
    while (got.size() < sent.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      const ssize_t n = ::read(fifo.reader, buffer.data(), buffer.size());
      if (n <= 0) break;
      got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
  });
  const auto start = Clock::now();
  const BytesWritten offer = writeBytes(fifo.writer, sent, 150, false);
  const auto took = Clock::now() - start;
  reader.join();
  EXPECT_FALSE(offer.error.has_value()) << *offer.error;
  EXPECT_EQ(offer.taken, sent.size());
  EXPECT_GT(took, std::chrono::milliseconds(150)) << "the reader was not slower than the time-out";
  EXPECT_TRUE(got == sent) << "the bytes arrived changed or out of order";
}

// A reader that stops: what the pipe took is counted, and the wait ends at the time-out.
TEST(BlockWrite, AReaderThatStopsTimesOutWithTheBytesTakenCounted) {
  Fifo fifo;
  const int capacity = ::fcntl(fifo.writer, F_GETPIPE_SZ);
  const std::vector<std::uint8_t> sent = pattern(static_cast<std::size_t>(capacity) * 4);
  const auto start = Clock::now();
  const BytesWritten offer = writeBytes(fifo.writer, sent, 200, false);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
  ASSERT_TRUE(offer.error.has_value());
  EXPECT_EQ(*offer.error, kWriteTimedOut);
  EXPECT_EQ(offer.taken, static_cast<std::size_t>(capacity));
}

TEST(BlockWrite, ARegularFileTakesTheBlockWholeAndAReaderGoneIsABrokenPipe) {
  testing::ScratchDir dir;
  const std::string path = dir.file("out");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  const std::vector<std::uint8_t> sent = pattern(3 << 20);
  const BytesWritten offer = writeBytes(fd, sent, 200, false);
  ::close(fd);
  EXPECT_FALSE(offer.error.has_value());
  EXPECT_EQ(offer.taken, sent.size());
  EXPECT_TRUE(readFile(path) == std::string(sent.begin(), sent.end()));

  Fifo fifo;
  ::close(fifo.reader);
  fifo.reader = -1;
  // The printer port ignores SIGPIPE while it is open, as here.
  void (*found)(int) = ::signal(SIGPIPE, SIG_IGN);
  const BytesWritten broken = writeBytes(fifo.writer, sent, 200, false);
  ::signal(SIGPIPE, found);
  EXPECT_EQ(broken.taken, 0u);
  ASSERT_TRUE(broken.error.has_value());
  EXPECT_EQ(*broken.error, EPIPE);
}

}  // namespace
}  // namespace quill
