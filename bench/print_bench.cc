// Reports printed with --print, against what does the same copy without the program: 64 MiB to a
// file against cat, to a loopback network printer against a plain sender, through a raw CUPS
// queue against `lp -o raw` and waiting for its job; the program's peak memory for the 64 MiB
// print; and --text against the raw print of the same file. Prints one table in Markdown.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "process_figures.h"
#include "support/cups_server.h"
#include "support/raw_printer.h"
#include "support/scratch_dir.h"

namespace quill {
namespace {

constexpr std::size_t kReport = std::size_t{64} << 20;
constexpr int kRuns = 15;

// 64 MiB of bytes of every value, or of a listing: lines of 79 columns with a few letters outside
// ASCII and bare LF line ends. Written a piece at a time, so that the bench stays small.
void writeReport(const std::string& path, bool text) {
  static const std::string kLine =
      "Konto 4711  M\xC3\xBCller & S\xC3\xB6hne GmbH   Stra\xC3\x9F"
      "e 12   \xE2\x94\x82 1.234,56 \xE2\x94\x82 caf\xC3\xA9         \n";
  std::ofstream file(path, std::ios::binary);
  std::string piece(64 << 10, '\0');
  std::uint32_t x = 2463534242u;
  for (std::size_t written = 0; written < kReport;) {
    if (text) {
      piece.clear();
      while (piece.size() + kLine.size() <= (64u << 10) &&
             written + piece.size() + kLine.size() <= kReport) {
        piece += kLine;
      }
      if (piece.empty()) break;
    } else {
      for (char& c : piece) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
      }
    }
    file << piece;
    written += piece.size();
  }
}

// The bytes sent on one connection as fast as the socket takes them, the connection closed,
// then waiting until the printer has closed its side: what a minimal raw sender does.
double plainSend(int port, const std::string& path) {
  const Clock::time_point start = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("the plain sender cannot connect");
  }
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(128 * 1024);
  for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          ::send(fd, buffer.data() + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
      if (w <= 0) throw std::runtime_error("the plain sender's send failed");
      done += w;
    }
  }
  ::close(in);
  ::shutdown(fd, SHUT_WR);
  char discard[256];
  while (::recv(fd, discard, sizeof discard, 0) > 0) {
  }
  ::close(fd);
  return secondsSince(start);
}

}  // namespace
}  // namespace quill

int main(int argc, char** argv) {
  using namespace quill;
  const bool withCups = !(argc > 1 && std::string(argv[1]) == "--no-cups");
  try {
    testing::ScratchDir dir;
    const std::string report = dir.file("report.bin"), listing = dir.file("listing.txt");
    const std::string out = dir.file("printer.out");
    writeReport(report, false);
    writeReport(listing, true);
    const std::string program = QUILLMNU_BINARY;
    auto print = [&](const std::string& file, std::vector<std::string> extra = {}) {
      ::unlink(out.c_str());
      std::vector<std::string> args = {program, "-d", "file:" + out, "-p", file};
      args.insert(args.end(), extra.begin(), extra.end());
      return runProgram(args);
    };

    // `cat FILE >> OUT`: the same copy, appending as the program does; to a file opened without
    // O_APPEND cat would hand the copy to the kernel (copy_file_range), which appending rules out.
    const auto [toFile, cat] = compare(
        kRuns, [&] { return print(report); },
        [&] {
          ::unlink(out.c_str());
          return runProgram({"cat", report}, out);
        });
    ::unlink(out.c_str());
    const long peakKiB = programPeakKiB({program, "-d", "file:" + out, "-p", report});
    const auto [text, raw] = compare(
        kRuns, [&] { return print(listing, {"--text"}); }, [&] { return print(listing); });

    testing::RawPrinter printer;
    std::size_t jobs = 0;
    const auto [network, plain] = compare(
        kRuns,
        [&] {
          const double s =
              runProgram({program, "-d", printer.setting(), "-t", "10000", "-p", report});
          if (!printer.waitForJobs(++jobs)) throw std::runtime_error("no job at the printer");
          return s;
        },
        [&] {
          const double s = plainSend(printer.port(), report);
          if (!printer.waitForJobs(++jobs)) throw std::runtime_error("no job at the printer");
          return s;
        });

    double cups = 0, lp = 0;
    if (withCups) {
      testing::CupsServer server;
      if (!server.ok()) throw std::runtime_error("no CUPS scheduler: " + server.why());
      testing::RawPrinter queuePrinter;
      if (!server.addRawQueue("bench", queuePrinter.deviceUri())) {
        throw std::runtime_error("no CUPS queue: " + server.lastOutput());
      }
      std::vector<std::string> environment;
      for (const auto& [name, value] : server.environment())
        environment.push_back(name + "=" + value);
      std::size_t queued = 0;
      std::tie(cups, lp) = compare(
          kRuns,
          [&] {
            const double s = runProgram({program, "-d", "cups:bench", "-t", "30000", "-p", report},
                                        "/dev/null", environment);
            if (!queuePrinter.waitForJobs(++queued, 30000)) throw std::runtime_error("no CUPS job");
            return s;
          },
          [&] {
            const Clock::time_point start = Clock::now();
            const testing::CommandResult r = server.run(
                {"lp", "-h", server.server(), "-d", "bench", "-o", "raw", report}, "", 60000);
            const std::string lead = "request id is bench-";
            const std::size_t at = r.output.find(lead);
            if (r.status != 0 || at == std::string::npos) throw std::runtime_error(r.output);
            const int id = std::atoi(r.output.c_str() + at + lead.size());
            while (server.jobState(id) != testing::JobState::kCompleted) {
              if (secondsSince(start) > 60) throw std::runtime_error("the lp job did not complete");
              ::poll(nullptr, 0, 1);
            }
            const double s = secondsSince(start);
            if (!queuePrinter.waitForJobs(++queued, 30000)) throw std::runtime_error("no lp job");
            return s;
          });
    }

    const double fileRatio = toFile / cat;
    const bool fileMet = fileRatio <= 1.1;
    const double peakMiB = static_cast<double>(peakKiB) / 1024;
    const bool memoryMet = peakMiB <= 4;
    std::printf("| figure | how | measured | target | |\n|---|---|---:|---:|---|\n");
    std::printf(
        "| 64 MiB to `file:` | median of %d: `quillmnu -p` %.1f ms, `cat` appending to the same "
        "file %.1f ms | %.2f | <= 1.10 | %s |\n",
        kRuns, toFile * 1e3, cat * 1e3, fileRatio, verdict(fileMet));
    std::printf(
        "| 64 MiB to a loopback printer | median of %d: `quillmnu -p` %.1f ms, a plain sender "
        "%.1f ms | %.2f | | |\n",
        kRuns, network * 1e3, plain * 1e3, network / plain);
    if (withCups) {
      std::printf(
          "| 64 MiB through a raw CUPS queue | median of %d until the job completed: `quillmnu "
          "-p` %.1f ms, `lp -o raw` and asking until its job completed %.1f ms | %.2f | | |\n",
          kRuns, cups * 1e3, lp * 1e3, cups / lp);
    }
    std::printf(
        "| `--text` against raw | median of %d, a 64 MiB listing to `file:`: %.1f ms with "
        "`--text`, %.1f ms without | %.2f | | |\n",
        kRuns, text * 1e3, raw * 1e3, text / raw);
    std::printf(
        "| peak resident memory, 64 MiB print | the program's VmHWM at its exit | %.2f MiB | "
        "<= 4 MiB | %s |\n",
        peakMiB, verdict(memoryMet));
    const bool all = fileMet && memoryMet;
    std::printf("\n%s\n", all ? "Every target is met." : "Some targets are NOT met.");
    return all ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "print_bench: %s\n", e.what());
    return 2;
  }
}
