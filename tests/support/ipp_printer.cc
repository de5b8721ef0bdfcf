/*
 * Sets up a private network holding a real IPP printer and runs programs inside it. The
 * constructor checks the tools and root rights, writes the scripts and settings to a scratch
 * folder, then starts a shell under unshare and waits for its "ready". That shell stays alive to
 * hold the namespaces, which begin joins through nsenter for each command. The scratch folder is
 * the link between both sides: the print time goes in through it, and the spooled documents and
 * the log come out.
 */
#include "support/ipp_printer.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace quill::testing {
namespace {

// A fixed number is possible because the port lives in a network namespace of its own. The script
// below spells out the same number, so the two must change together.
constexpr int kPort = 8631;
// The script's own limit is 150 tries with 0.1 s of sleep between them, also about 15 s;
// lengthening one wait alone may have little effect.
constexpr int kStartMs = 15000;

// Runs inside the new namespaces as their first process: when it ends, the system ends every
// other process in them. Brings loopback up, gives the bus and the DNS-SD daemon a /run of their
// own, starts the printer and says "ready" once it answers.
constexpr char kInside[] = R"(#!/bin/sh
dir=$1
ip link set lo up || exit 3
mount -t tmpfs tmpfs /run || exit 3
mkdir -p /run/dbus /run/avahi-daemon
# A resolver of its own on loopback that takes every question and answers none.
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:3\n' >"$dir/resolv.conf"
mount --bind "$dir/resolv.conf" /etc/resolv.conf || exit 3
perl -MIO::Socket::INET -e \
  'my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1:53", Proto => "udp") or exit 1;
   sleep 100000' &
dbus-daemon --system --fork || exit 3
avahi-daemon -D -f "$dir/avahi.conf" --no-chroot || exit 3
ippeveprinter -p 8631 -n localhost -k -d "$dir/spool" -c "$dir/print" \
  -f application/vnd.cups-raw -v "quillmnu test printer" 2>"$dir/printer.log" &
i=0
while ! ipptool -q ipp://127.0.0.1:8631/ipp/print get-printer-attributes.test 2>/dev/null; do
  i=$((i + 1))
  [ $i -gt 150 ] && exit 4
  sleep 0.1
done
echo ready
exec sleep 100000
)";

constexpr char kAvahi[] = R"([server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

bool installed(const char* path) { return ::access(path, X_OK) == 0; }

}  // namespace

IppPrinter::IppPrinter() {
  // Absent tools or rights set missing_ as well as why_, while a printer that fails to start sets
  // only why_. A test can thus tell a machine that lacks the means from a real failure.
  for (const char* tool : {"/usr/sbin/ippeveprinter", "/usr/bin/ipptool", "/usr/bin/dbus-daemon",
                           "/usr/sbin/avahi-daemon", "/usr/bin/unshare", "/usr/bin/nsenter"}) {
    if (!installed(tool)) {
      why_ = std::string(tool) + " is missing: install cups-ipp-utils, dbus-daemon, avahi-daemon";
      missing_ = true;
      return;
    }
  }
  if (::geteuid() != 0) {
    why_ = "a printer in a network of its own needs root";
    missing_ = true;
    return;
  }
  const std::string d = dir_.path();
  ::mkdir((d + "/spool").c_str(), 0755);
  std::ofstream(d + "/inside.sh") << kInside;
  std::ofstream(d + "/avahi.conf") << kAvahi;
  // Has to exist before the first job, since the print script below reads it for each one.
  setPrintSeconds(0);
  std::ofstream(d + "/print") << "#!/bin/sh\nsleep \"$(cat " << d << "/seconds)\"\nexit 0\n";
  ::chmod((d + "/print").c_str(), 0755);

  // With --pid and --kill-child, unshare forks the shell as the first process of the namespace and
  // has it killed when unshare itself dies, which takes the daemons along.
  namespaces_ = std::make_unique<ScriptRun>(ScriptOptions{
      .binary = "/usr/bin/unshare",
      .arguments = {"--net", "--mount", "--pid", "--kill-child", "/bin/sh", d + "/inside.sh", d}});
  if (!namespaces_->waitForOutput("ready\n", kStartMs)) {
    const ScriptOutcome said = namespaces_->finish(0);
    // The printer's standard error goes to a file rather than to the shell's output, so log() is
    // added separately.
    why_ = "ippeveprinter did not start in a network of its own: " + said.out + said.err + log();
  }
}

IppPrinter::~IppPrinter() = default;

std::string IppPrinter::uri() const {
  return "ipp://127.0.0.1:" + std::to_string(kPort) + "/ipp/print";
}

// Takes effect from the next job; one already sleeping has read its value.
void IppPrinter::setPrintSeconds(double seconds) {
  std::ofstream(dir_.path() + "/seconds") << seconds << "\n";
}

RunningCommand IppPrinter::begin(const std::vector<std::string>& argv) {
  // The mount namespace too: the resolver's configuration is the namespace's own.
  std::vector<std::string> inside = {
      "/usr/bin/nsenter", "--target", std::to_string(namespaces_->pid()), "--net", "--mount", "--"};
  // The "--" before these ends nsenter's own options, so flags in argv reach the program.
  inside.insert(inside.end(), argv.begin(), argv.end());
  return startCommand(inside,
                      {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", "HOME=" + dir_.path()});
}

CommandResult IppPrinter::finish(RunningCommand& command, int timeoutMs) {
  return finishCommand(command, timeoutMs);
}

CommandResult IppPrinter::run(const std::vector<std::string>& argv, int timeoutMs) {
  RunningCommand command = begin(argv);
  return finish(command, timeoutMs);
}

std::vector<std::string> IppPrinter::documents() const {
  std::vector<std::filesystem::path> files;
  // With an error code given, a spool folder that cannot be opened yields an empty list instead of
  // an exception.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir_.path() + "/spool", error)) {
    // Beside each document, the print command's output (".prn").
    if (entry.is_regular_file() && entry.path().extension() != ".prn") {
      files.push_back(entry.path());
    }
  }
  // Named for the job's number first: "12-...": oldest first when sorted by that number.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    // Compared as numbers, since as text "10-" would come before "9-".
    return std::atoi(a.filename().c_str()) < std::atoi(b.filename().c_str());
  });
  std::vector<std::string> documents;
  for (const auto& file : files) documents.push_back(readFile(file));
  return documents;
}

std::string IppPrinter::log() const { return readFile(dir_.path() + "/printer.log"); }

}  // namespace quill::testing
