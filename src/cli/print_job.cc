#include "cli/print_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/print_progress.h"
#include "cli/script_commands.h"
#include "destinations/printer_destination.h"
#include "destinations/waits_posix.h"
#include "platform/emergency_restore.h"
#include "platform/printable.h"
#include "printer/printer_channel.h"
#include "printer/printer_commands.h"
#include "printer/printer_text.h"

namespace quill {
namespace {

using Clock = std::chrono::steady_clock;

// Large enough that a copy to a file costs what cat's does, small enough to stay in the cache.
constexpr std::size_t kBlock = 128 * 1024;
// With a status line, a block goes to the printer in slices, so that a slow printer still sees
// the line move.
constexpr std::size_t kSlice = 16 * 1024;
// Read from every file before the unit's first byte goes out, so that one that opens but cannot
// be read (an I/O error, /proc/self/mem) sends nothing; small, as every file keeps it meanwhile.
constexpr std::size_t kReadAhead = 4096;

struct Source {
  std::string path;   // as given
  std::string shown;  // for messages: escaped
  std::string label;  // for the status line and the job's name: the file's own name, escaped
  int fd = -1;
  bool regular = false;
  std::optional<std::uint64_t> size;
  dev_t device = 0;
  ino_t inode = 0;
  bool isDestination = false;       // the very file the printer's destination appends to
  std::vector<std::uint8_t> ahead;  // read before the unit's first byte
  bool aheadSent = false;

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (fd > 0) ::close(fd);
  }
};

// What the fatal-signal path says when the program ends by a signal in the middle of the unit:
// "quillmnu: DEST: stopped by SIGINT (report.txt, byte 123 of 456)". Written by the emergency
// step, so that it is said whoever ends the program (a wait of the destination's included).
// Changed only while a StopDeferral lives, when no handler runs a step.
struct StopNote {
  char head[512];
  std::atomic<std::size_t> headSize{0};
  char tail[1024];
  std::atomic<std::size_t> tailSize{0};
  std::atomic<bool> clearLine{false};  // a status line stands on the terminal
};
StopNote stopNote;

// A text too long for its part is cut, keeping its last character (the line end).
void setNotePart(char* into, std::size_t room, std::atomic<std::size_t>& size,
                 const std::string& text) {
  const std::size_t n = std::min(text.size(), room);
  std::memcpy(into, text.data(), n);
  if (n > 0 && n < text.size()) into[n - 1] = text.back();
  size.store(n);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "a signal";
  }
}

void writeAll(int fd, const char* text, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void writeStopNote() noexcept {
  const int saved = errno;
  if (stopNote.clearLine.load()) writeAll(2, "\r\x1b[K", 4);
  writeAll(2, stopNote.head, stopNote.headSize.load());
  const char* name = signalName(emergency::pendingStop());
  writeAll(2, name, std::strlen(name));
  writeAll(2, stopNote.tail, stopNote.tailSize.load());
  errno = saved;
}

// The status line on standard error, when that is a terminal.
class StatusLine {
 public:
  StatusLine() : pace_(Clock::now()), on_(::isatty(2) == 1) {}

  bool on() const { return on_; }
  bool shown() const { return pace_.shown(); }
  PrintProgress& progress() { return progress_; }

  // Redraws when due; `phase`: the line says something new, drawn even within the tenth.
  void update(bool phase = false) {
    if (!on_) return;
    const Clock::time_point now = Clock::now();
    if (phase && pace_.shown() && now - pace_.start() >= std::chrono::seconds(1)) {
      draw(now);
      return;
    }
    if (pace_.due(now)) draw(now);
  }
  void clear() {
    if (!pace_.shown()) return;
    writeAll(2, "\r\x1b[K", 4);
    stopNote.clearLine.store(false);
  }

 private:
  void draw(Clock::time_point now) {
    progress_.spent = now - pace_.start();
    winsize size{};
    const std::size_t columns =
        ::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
    // One column short of the width: a line that fills it would wrap on some terminals.
    const std::string text = "\r" + progressText(progress_, columns - 1) + "\x1b[K";
    stopNote.clearLine.store(true);
    writeAll(2, text.data(), text.size());
  }

  ProgressPace pace_;
  bool on_;
  PrintProgress progress_;
};

// "report.txt, byte 123 of 456": how far into the file the printer has taken it.
std::string where(const Source& source, std::uint64_t byte) {
  std::string text = source.shown + ", byte " + std::to_string(byte);
  if (source.size) text += " of " + std::to_string(*source.size);
  return text;
}

std::string fileLabel(const std::string& path) {
  if (path == "-") return "standard input";
  const std::size_t slash = path.rfind('/');
  return printable(slash == std::string::npos ? path : path.substr(slash + 1));
}

// A file that could not be read on: its message is in the error already.
struct ReadFailure {};

class UnitPrinter {
 public:
  UnitPrinter(PrinterPort& port, const std::string& setting, const CommandLine& line)
      : port_(port),
        setting_(setting),
        channel_(port),
        text_(line.text),
        lineEnds_(line.lineEnds),
        codePage_(line.codePage) {}

  int run(const std::vector<SendItem>& unit, std::string& error, std::string& warning);

 private:
  // Nothing when the file is open and can be read; else why not.
  std::optional<std::string> open(const std::string& path, Source& source);
  // Reads what is there, up to `size`: the count, 0 at the end, -1 with errno.
  ssize_t read(const Source& source, std::uint8_t* into, std::size_t size);
  // How much of the file there is to read from `sent`: all of it, unless it has a size.
  static std::size_t wanted(const Source& source, std::uint64_t sent, std::size_t most);
  // Reads the file's first bytes, before any of the unit goes out; why not, when it cannot.
  std::optional<std::string> readAhead(Source& source);
  // The file's next bytes, up to `want`: those read ahead first. A regular file's first block is
  // filled up from the file, so that its blocks fall where they would have.
  ssize_t nextBlock(Source& source, std::uint8_t* into, std::size_t want);
  // Sends the file; a Failure of the channel passes through, with `sent_` how far it got.
  void sendFile(Source& source);
  // Sends the bytes, adding what the printer took to `taken_`; `asIs`: they are the file's own,
  // so the status line can follow them slice by slice.
  void send(std::span<const std::uint8_t> bytes, bool asIs);
  // The stop flagged, if any, ends the program here, after the channel is closed.
  void stopIfFlagged();
  // How far the unit has got, for the line of a stop.
  void noteWhere(const std::string& text);

  PrinterPort& port_;
  const std::string& setting_;
  PrinterChannel channel_;
  bool text_;
  bool lineEnds_;
  std::optional<code_pages::CodePage> codePage_;
  std::string error_;
  StatusLine status_;
  std::uint64_t taken_ = 0;    // bytes of the current send the printer took
  std::uint64_t sent_ = 0;     // bytes of the current file the printer took
  std::uint64_t lacking_ = 0;  // characters the printer's table lacks
  std::string firstLacking_;   // "report.txt, line 12"
  std::uint64_t notUtf8_ = 0;  // bytes that are not UTF-8
  std::string firstNotUtf8_;
  std::string waitMessage_;         // the destination's words while it waits, escaped
  const Source* source_ = nullptr;  // the file being sent
  std::string noted_;               // the stop note's account of how far the unit got
};

std::optional<std::string> UnitPrinter::open(const std::string& path, Source& source) {
  source.path = path;
  source.shown = path == "-" ? "standard input" : printable(path);
  source.label = fileLabel(path);
  if (path == "-") {
    source.fd = 0;
  } else {
    for (;;) {
      // A FIFO opens when its writer comes: a stop meanwhile breaks the wait off.
      source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (source.fd >= 0 || errno != EINTR) break;
      stopIfFlagged();
    }
    if (source.fd < 0) return std::string(std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(source.fd, &info) != 0) return std::string(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return std::string(std::strerror(EISDIR));
  source.regular = S_ISREG(info.st_mode);
  source.device = info.st_dev;
  source.inode = info.st_ino;
  if (source.regular) {
    // Standard input may be a file read part of the way already: what is left is what prints.
    const off_t at = ::lseek(source.fd, 0, SEEK_CUR);
    source.size = static_cast<std::uint64_t>(info.st_size - (at > 0 ? at : 0));
  }
  return std::nullopt;
}

ssize_t UnitPrinter::read(const Source& source, std::uint8_t* into, std::size_t size) {
  for (;;) {
    stopIfFlagged();
    if (!source.regular) {
      // A pipe may keep the program waiting for its next line as long as its writer likes; a
      // stop meanwhile wakes the wait.
      waitFor(source.fd, POLLIN, DeadlineClock::time_point::max());
      stopIfFlagged();
    }
    const ssize_t n = ::read(source.fd, into, size);
    if (n >= 0) return n;
    if (errno == EAGAIN && !source.regular) continue;  // standard input handed over non-blocking
    if (errno != EINTR) return -1;
  }
}

void UnitPrinter::send(std::span<const std::uint8_t> bytes, bool asIs) {
  const std::size_t slice = status_.on() ? kSlice : bytes.size();
  while (!bytes.empty()) {
    const std::size_t n = std::min(slice, bytes.size());
    stopIfFlagged();
    channel_.sendBlock(bytes.first(n), taken_);
    bytes = bytes.subspan(n);
    if (asIs) {
      status_.progress().sent = sent_ + taken_;
      status_.update();
      noteWhere(where(*source_, sent_ + taken_));
    }
  }
}

std::size_t UnitPrinter::wanted(const Source& source, std::uint64_t sent, std::size_t most) {
  // A file prints as it was when opened: one that grows meanwhile (the destination itself, named
  // to be printed into) would otherwise never come to its end. One whose size the system gives
  // as 0 (those of /proc) is read to its end, unless it is the destination.
  const bool sized = source.size && (*source.size > 0 || source.isDestination);
  if (!sized) return most;
  return static_cast<std::size_t>(std::min<std::uint64_t>(most, *source.size - sent));
}

std::optional<std::string> UnitPrinter::readAhead(Source& source) {
  source.ahead.resize(wanted(source, 0, kReadAhead));
  if (source.ahead.empty()) return std::nullopt;
  const ssize_t n = read(source, source.ahead.data(), source.ahead.size());
  if (n < 0) return std::string(std::strerror(errno));
  source.ahead.resize(static_cast<std::size_t>(n));
  return std::nullopt;
}

ssize_t UnitPrinter::nextBlock(Source& source, std::uint8_t* into, std::size_t want) {
  if (source.aheadSent) return want > 0 ? read(source, into, want) : 0;
  source.aheadSent = true;
  const std::size_t n = std::min(want, source.ahead.size());
  if (n > 0) std::memcpy(into, source.ahead.data(), n);  // an empty one may hold no buffer
  source.ahead = {};
  if (n == 0 || n == want || !source.regular) return static_cast<ssize_t>(n);
  // An error here is the next read's to report, after these bytes.
  const ssize_t more = read(source, into + n, want - n);
  return static_cast<ssize_t>(n) + std::max<ssize_t>(more, 0);
}

void UnitPrinter::sendFile(Source& source) {
  const std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[kBlock]);
  std::unique_ptr<std::uint8_t[]> out;
  PrinterText converter(codePage_.value_or(code_pages::CodePage::Pc437));
  source_ = &source;
  status_.progress() = {};
  status_.progress().file = source.label;
  status_.progress().total = source.size;
  sent_ = 0;
  noteWhere(where(source, 0));
  if (text_) {
    out.reset(new std::uint8_t[PrinterText::maxOutput(kBlock)]);
    taken_ = 0;
    if (codePage_) {
      send(selectCodePage(*codePage_), false);
    } else {
      send(kSelectPc437, false);
    }
  }
  for (;;) {
    const ssize_t n = nextBlock(source, in.get(), wanted(source, sent_, kBlock));
    if (n < 0) {
      error_ = "quillmnu: " + source.shown + ": " + std::strerror(errno) + " (" +
               where(source, sent_) + ")";
      throw ReadFailure{};
    }
    // Cut short while it prints: what it was when checked cannot go out whole.
    if (n == 0 && source.size && sent_ < *source.size) {
      error_ = "quillmnu: " + source.shown + ": the file ended early, shorter than when it was " +
               "checked (" + where(source, sent_) + ")";
      throw ReadFailure{};
    }
    const std::span<const std::uint8_t> block(in.get(), static_cast<std::size_t>(n));
    taken_ = 0;
    if (!text_) {
      try {
        send(block, true);
      } catch (const PrinterFailure&) {
        sent_ += taken_;
        throw;
      }
    } else {
      const PrinterText before = converter;
      const std::size_t size =
          n > 0 ? converter.convert(block, out.get()) : converter.finish(out.get());
      try {
        send({out.get(), size}, false);
      } catch (const PrinterFailure&) {
        // The file's bytes whose printer bytes all got through.
        PrinterText replay = before;
        std::uint8_t scratch[PrinterText::maxOutput(1)];
        std::uint64_t produced = 0;
        for (const std::uint8_t& byte : block) {
          produced += replay.convert({&byte, 1}, scratch);
          if (produced > taken_) break;
          ++sent_;
        }
        throw;
      }
    }
    sent_ += block.size();
    status_.progress().sent = sent_;
    status_.update();
    noteWhere(where(source, sent_));
    if (n == 0) break;
  }
  if (converter.lacking() > 0) {
    if (lacking_ == 0) {
      firstLacking_ = source.shown + ", line " + std::to_string(converter.firstLackingLine());
    }
    lacking_ += converter.lacking();
  }
  if (converter.notUtf8() > 0) {
    if (notUtf8_ == 0) {
      firstNotUtf8_ = source.shown + ", line " + std::to_string(converter.firstNotUtf8Line());
    }
    notUtf8_ += converter.notUtf8();
  }
}

void UnitPrinter::noteWhere(const std::string& text) {
  noted_ = text;
  setNotePart(stopNote.tail, sizeof stopNote.tail, stopNote.tailSize, " (" + text + ")\n");
}

void UnitPrinter::stopIfFlagged() {
  if (emergency::pendingStop() == 0) return;
  // The destination settles its part as it closes: a CUPS job open is cancelled, a connection
  // reset, a device given its modes back. The note is written as the program ends, saying what
  // may print.
  if (const std::optional<AcknowledgedBytes> taken = channel_.abandon()) {
    noteWhere(noted_ + "; " + acknowledgedWords(*taken));
  }
  status_.clear();
  emergency::endByStopSignal();
}

int UnitPrinter::run(const std::vector<SendItem>& unit, std::string& error, std::string& warning) {
  // Signals that end the program only flag from here on, and are seen between blocks and in
  // every wait, so that nothing is left half done.
  emergency::StopDeferral deferral;
  setNotePart(stopNote.head, sizeof stopNote.head, stopNote.headSize,
              failureLine(setting_, Failure{0, "stopped by"}, "") + " ");
  noteWhere("before the first byte");
  emergency::add(writeStopNote);
  struct Unregister {
    ~Unregister() { emergency::remove(writeStopNote); }
  } unregister;

  std::vector<std::unique_ptr<Source>> sources;
  for (const SendItem& item : unit) {
    if (item.entry != 0) continue;
    auto source = std::make_unique<Source>();
    if (const std::optional<std::string> why = open(item.file, *source)) {
      error = "quillmnu: " + source->shown + ": " + *why;
      return 1;
    }
    sources.push_back(std::move(source));
  }
  // A file printed into itself grows under its own reading: it prints as it was when opened,
  // even when it was empty then.
  if (const auto destination = parseDestination(setting_);
      destination && destination->scheme == DestinationScheme::File) {
    struct stat out {};
    if (::stat(destination->path.c_str(), &out) == 0 && S_ISREG(out.st_mode)) {
      for (const auto& source : sources) {
        source->isDestination =
            source->regular && source->device == out.st_dev && source->inode == out.st_ino;
      }
    }
  }

  for (const auto& source : sources) {
    if (const std::optional<std::string> why = readAhead(*source)) {
      error = "quillmnu: " + source->shown + ": " + *why;
      return 1;
    }
  }

  port_.takeOverCriticalErrors();
  port_.observeWaits([this](std::string_view message) {
    waitMessage_ = printable(message);
    status_.progress().message = waitMessage_;
    status_.update(true);
  });
  const std::string label = sources.empty() ? "quillmnu" : sources.front()->label;
  channel_.beginCommand(label, CommandPace::Report);
  int status = 0;
  std::size_t next = 0;
  std::string at;  // where the unit is, for a failure's line
  try {
    for (const SendItem& item : unit) {
      if (item.entry != 0) {
        at = "entry " + std::to_string(item.entry);
        noteWhere(at);
        sendCommandLines(channel_, item.entry, lineEnds_);
        continue;
      }
      Source& source = *sources[next++];
      try {
        sendFile(source);
      } catch (const PrinterFailure&) {
        at = where(source, sent_);
        throw;
      }
      at = where(source, sent_);
    }
    stopIfFlagged();
    status_.progress().waiting = true;
    status_.update(true);
    channel_.endCommand();
  } catch (const PrinterFailure& failure) {
    // A stop heard in the middle of a write says, as a failure does, what may print.
    noteWhere(failure.fault.taken ? at + "; " + acknowledgedWords(*failure.fault.taken) : at);
    stopIfFlagged();
    error = failureLineAt(setting_, failure, at);
    status = 1;
  } catch (const ReadFailure&) {
    stopIfFlagged();
    error = error_;
    status = 1;
  }
  // A failure may have left the job open: closing cancels it, as it never completed.
  stopIfFlagged();
  channel_.close();
  port_.observeWaits({});
  port_.restoreCriticalErrors();
  status_.clear();
  // Said apart: what the table lacks is the printer's limit, bytes that are not UTF-8 are most
  // often a file in another encoding, which the user can convert.
  if (lacking_ > 0) {
    warning =
        "quillmnu: " + lackingWarning(lacking_, codePage_.value_or(code_pages::CodePage::Pc437)) +
        ", the first in " + firstLacking_;
  }
  if (notUtf8_ > 0) {
    if (!warning.empty()) warning += "\n";
    warning += "quillmnu: " + std::to_string(notUtf8_) + (notUtf8_ == 1 ? " byte" : " bytes") +
               " that are not UTF-8 printed as '?', the first in " + firstNotUtf8_ +
               "; --text takes UTF-8 (iconv -f LATIN1 -t UTF-8 converts a Latin-1 file)";
  }
  return status;
}

}  // namespace

int printUnit(PrinterPort& port, const std::string& setting, const CommandLine& line,
              std::string& error, std::string& warning) {
  UnitPrinter printer(port, setting, line);
  return printer.run(line.unit, error, warning);
}

}  // namespace quill
