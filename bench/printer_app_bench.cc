// quillmnu-printer-app against what does the same without it: a 1 MiB text job from its
// submission to the last byte at the printer, against the same file through a raw CUPS queue; a
// letter page of graphics at 180 dpi, PWG raster to ESC/P, through the application and through
// a CUPS queue of CUPS's own 24-pin driver (rastertoepson), and the conversion alone, as a process
// of its own, against rastertoepson and ghostscript's lq850 doing the same page; the server's
// memory idle and with 10 jobs queued; how long a cancel takes on a printer that never reads; a
// preview printer's memory after 100 pages and after 3 MB of form feeds; through a CUPS client's
// driverless queue, the 1 MiB text (PDF by texttopdf, printed in text mode) against it raw, and
// a 10-page PDF of graphics drawn by the application against CUPS's own URF raster of it; the
// server's memory while it prints a PDF of 100 pages against one of 10; the server's memory after
// 100 small jobs and after 10,000; how soon a server started on a state of 100 jobs serves.
// Prints one table in Markdown.
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "support/cups_server.h"
#include "support/faulty_printer.h"
#include "support/printer_app.h"
#include "support/raw_printer.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace quill {
namespace {

constexpr int kRuns = 15;
// A conversion alone takes a few milliseconds, most of them the start of a process that loads
// libcups, as both sides do: its median wants more runs to stand clear of the machine's noise.
constexpr int kConversionRuns = 51;
// A job through a CUPS client's queue takes a second or more (CUPS's filters, its polling of
// the printer): fewer runs.
constexpr int kClientRuns = 5;
constexpr int kWidth = 1530, kHeight = 1980, kBytesPerLine = (kWidth + 7) / 8;  // letter, 180 dpi
constexpr int kMargin = 45;  // the head's first column, 1/4 in from the edge

// 1 MiB of a listing: lines of 79 columns, a few letters outside ASCII, bare LF line ends.
void writeListing(const std::string& path) {
  static const std::string kLine =
      "Konto 4711  M\xC3\xBCller & S\xC3\xB6hne GmbH   Stra\xC3\x9F"
      "e 12   \xE2\x94\x82 1.234,56 \xE2\x94\x82 caf\xC3\xA9         \n";
  std::ofstream file(path, std::ios::binary);
  for (std::size_t written = 0; written + kLine.size() <= (1u << 20); written += kLine.size()) {
    file << kLine;
  }
}

// A page of graphics: a grey ramp (dithered as a printer would), circles and rules, as 1-bit rows
// (1 is black, the first pixel in the high bit).
std::vector<std::vector<unsigned char>> pagePicture() {
  std::vector<std::vector<unsigned char>> rows(kHeight, std::vector<unsigned char>(kBytesPerLine));
  auto set = [&](int x, int y) { rows[y][x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8)); };
  for (int y = 90; y < kHeight - 90; ++y) {
    for (int x = kMargin; x < kWidth - kMargin; ++x) {
      const int cx = x - 765, cy = y - 990, r2 = cx * cx + cy * cy;
      const bool ring = (r2 / 4000) % 7 == 0;
      const bool ramp = y < 600 && ((x * 7 + y * 3) % 16) < (x - kMargin) * 16 / (kWidth - 90);
      const bool rule = y % 180 == 0;
      if (ring || ramp || rule) set(x, y);
    }
  }
  return rows;
}

void writePwgRaster(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  cups_page_header2_t header;
  cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_letter_8.5x11in"), "black_1", 180, 180,
                          "one-sided", nullptr);
  cupsRasterWriteHeader2(raster, &header);
  for (auto& row : pagePicture()) cupsRasterWritePixels(raster, row.data(), kBytesPerLine);
  cupsRasterClose(raster);
  ::close(fd);
}

// The same page for ghostscript: the bits as an image mask of the whole sheet.
void writePostScript(const std::string& path) {
  std::ofstream ps(path, std::ios::binary);
  ps << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n612 792 scale\n/row " << kBytesPerLine
     << " string def\n"
     << kWidth << " " << kHeight << " true [" << kWidth << " 0 0 -" << kHeight << " 0 " << kHeight
     << "] {currentfile row readstring pop} imagemask\n";
  for (const auto& row : pagePicture())
    ps.write(reinterpret_cast<const char*>(row.data()), row.size());
  ps << "\nshowpage\n";
}

// A PDF of `pages` pages of the picture, as an image mask each, by ghostscript.
void writePicturePdf(const testing::PrinterApp& app, const std::string& ps, const std::string& pdf,
                     int pages) {
  writePostScript(ps);
  std::ifstream in(ps, std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t body = page.find("612 792 scale");
  {
    std::ofstream all(ps, std::ios::binary);
    all << page.substr(0, body);
    for (int i = 0; i < pages; ++i) all << "gsave\n" << page.substr(body) << "grestore\n";
  }
  const testing::CommandResult r = app.runProgram(
      {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", pdf, ps});
  if (r.status != 0) throw std::runtime_error("ghostscript: " + r.output);
}

long statusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::atol(line.c_str() + std::string(field).size());
  }
  throw std::runtime_error(std::string("no ") + field + " for the server");
}

void check(const testing::CommandResult& r, const std::string& what) {
  if (r.status != 0) throw std::runtime_error(what + ": " + r.output);
}

// The state of the printer's job, "" when it lists none of that number.
std::string jobState(const testing::PrinterApp& app, const std::string& printer, int job) {
  for (const auto& [id, state] : app.jobs(printer)) {
    if (id == job) return state;
  }
  return {};
}

// A cancel of a job on a printer that takes the connection and never reads: from the cancel's
// start until the job is listed canceled, each run a job of its own, submitted, seen processing
// and left to fill the system's buffers first. Without its cancel heard, the job would wait for
// the device's time-out (30 s).
std::vector<double> cancelLatencies(testing::PrinterApp& app, const std::string& document,
                                    int runs) {
  testing::FaultyPrinter stuck({.neverReads = true});
  if (!stuck.ok()) throw std::runtime_error("no printer that never reads");
  check(app.addPrinter("stuck", "escp24", stuck.setting()), "add the printer that never reads");
  std::vector<double> latencies;
  for (int run = 1; run <= runs; ++run) {
    check(app.run({"submit", "-d", "stuck", document}), "submit to the printer that never reads");
    const auto waitFor = [&](const char* state, int ms) {
      const Clock::time_point start = Clock::now();
      while (jobState(app, "stuck", run) != state) {
        if (secondsSince(start) * 1000 > ms) {
          throw std::runtime_error("job " + std::to_string(run) + " never " + state);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    };
    waitFor("processing", 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point start = Clock::now();
    check(app.run({"cancel", "-d", "stuck", "-j", std::to_string(run)}), "cancel");
    waitFor("canceled", 60000);
    latencies.push_back(secondsSince(start));
  }
  return latencies;
}

// The peak resident memory of a server of its own with a preview printer: after a job of 100
// form feeds, then after one of 3,000,000, which its page limit aborts; in KiB.
std::pair<long, long> previewPeaks(const testing::ScratchDir& dir) {
  testing::PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  if (!app.start()) throw std::runtime_error("the application did not start: " + app.log());
  check(app.addPrinter("pages", "escp24", "preview:pages"), "add the preview");
  const auto feeds = [&](int pages, const char* ends) {
    const std::string path = dir.file("feeds-" + std::to_string(pages) + ".prn");
    std::ofstream(path, std::ios::binary) << "\x1B@" << std::string(pages, '\f');
    check(app.run({"submit", "-d", "pages", path}), "submit to the preview");
    const int job = static_cast<int>(app.jobs("pages").size());
    if (app.waitForJobEnd("pages", job, 60000) != ends) {
      throw std::runtime_error("the preview's job of " + std::to_string(pages) + " pages not " +
                               ends);
    }
    return statusKiB(app.pid(), "VmHWM:");
  };
  const long hundred = feeds(100, "completed");
  return {hundred, feeds(3000000, "aborted")};
}

// One request on a connection of its own; its status, and the job-id a Print-Job got.
std::pair<ipp_status_t, int> ask(int port, ipp_t* request, const std::string& resource,
                                 const char* file = nullptr) {
  http_t* http =
      httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (!http) throw std::runtime_error("no connection to the server");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "bench");
  ipp_t* response = file ? cupsDoFileRequest(http, request, resource.c_str(), file)
                         : cupsDoRequest(http, request, resource.c_str());
  const int job = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  const int state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
  ippDelete(response);
  const ipp_status_t status = cupsLastError();
  httpClose(http);
  return {status, file ? job : state};
}

ipp_t* printerRequest(ipp_op_t operation, const testing::PrinterApp& app, const char* printer) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               app.printerUri(printer).c_str());
  return request;
}

// A small raw job; its id.
int printSmall(const testing::PrinterApp& app, const std::string& file) {
  ipp_t* job = printerRequest(IPP_OP_PRINT_JOB, app, "small");
  ippAddString(job, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/vnd.cups-raw");
  const auto [status, id] = ask(app.port(), job, "/ipp/print/small", file.c_str());
  if (status != IPP_STATUS_OK || id == 0) throw std::runtime_error("a small job was refused");
  return id;
}

void waitForCompleted(const testing::PrinterApp& app, int job) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    ipp_t* request = printerRequest(IPP_OP_GET_JOB_ATTRIBUTES, app, "small");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    if (ask(app.port(), request, "/ipp/print/small").second >= IPP_JSTATE_CANCELED) return;
    if (secondsSince(start) > 120) throw std::runtime_error("job " + std::to_string(job));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct ServerFigures {
  long after100KiB, after10000KiB;
  double restart;  // seconds from the start of a server on 100 jobs until it answered
};

// A server of its own: its resident memory once 100 small jobs have printed and once 10,000
// have; then 100 jobs left in its state by a stop, and its start on them until it serves.
ServerFigures serverFigures(const testing::ScratchDir& dir) {
  testing::PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  if (!app.start()) throw std::runtime_error("the application did not start: " + app.log());
  check(app.addPrinter("small", "escp24", "output:small"), "add the printer of small jobs");
  const std::string file = dir.file("small.prn");
  std::ofstream(file, std::ios::binary) << "\x1B@a small job\r\n\f";
  ServerFigures figures{};
  int last = 0;
  for (int job = 1; job <= 10000; ++job) {
    last = printSmall(app, file);
    if (job == 100 || job == 10000) {
      waitForCompleted(app, last);
      (job == 100 ? figures.after100KiB : figures.after10000KiB) = statusKiB(app.pid(), "VmRSS:");
    }
  }
  check(app.run({"pause", "-d", "small"}), "pause");
  for (int job = 0; job < 100; ++job) printSmall(app, file);
  if (!app.stop()) throw std::runtime_error("the server did not stop");
  const Clock::time_point start = Clock::now();
  if (!app.start()) throw std::runtime_error("the server did not start again: " + app.log());
  ipp_t* request = printerRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, app, "small");
  if (ask(app.port(), request, "/ipp/print/small").first != IPP_STATUS_OK) {
    throw std::runtime_error("the server started again does not serve");
  }
  figures.restart = secondsSince(start);
  return figures;
}

}  // namespace
}  // namespace quill

int main() {
  using namespace quill;
  try {
    testing::ScratchDir dir;
    const std::string listing = dir.file("listing.txt"), page = dir.file("page.pwg");
    const std::string ps = dir.file("page.ps"), out = dir.file("out.prn");
    writeListing(listing);
    writePwgRaster(page);

    testing::RawPrinter appPrinter;
    testing::PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
    if (!app.start()) throw std::runtime_error("the application did not start: " + app.log());
    check(app.addPrinter("bench", "escp24", appPrinter.setting()), "add the printer");
    const std::string tenPages = dir.file("ten.pdf"), hundredPages = dir.file("hundred.pdf");
    writePicturePdf(app, dir.file("pages.ps"), tenPages, 10);
    writePicturePdf(app, dir.file("pages.ps"), hundredPages, 100);
    writePostScript(ps);
    // Idle: started, a printer added, nothing printed yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long idleKiB = statusKiB(app.pid(), "VmRSS:");

    testing::CupsServer cups;
    if (!cups.ok()) throw std::runtime_error("no CUPS scheduler: " + cups.why());
    testing::RawPrinter rawPrinter, epsonPrinter;
    if (!cups.addRawQueue("raw", rawPrinter.deviceUri())) {
      throw std::runtime_error("no raw queue: " + cups.lastOutput());
    }
    // A queue with a driver asks the printer for its supplies over SNMP, four seconds of waiting
    // on a printer that has no SNMP: not what is measured, and switched off.
    check(
        cups.run({"/usr/sbin/lpadmin", "-h", cups.server(), "-p", "epson", "-E", "-v",
                  epsonPrinter.deviceUri() + "/?snmp=false", "-m", "drv:///sample.drv/epson24.ppd"},
                 "", 60000),
        "a queue of CUPS's 24-pin driver");
    const std::string ppd = cups.folder() + "/etc/ppd/epson.ppd";

    std::size_t appJobs = 0, rawJobs = 0, epsonJobs = 0;
    auto submit = [&](const std::string& file) {
      const Clock::time_point start = Clock::now();
      check(app.run({"submit", "-d", "bench", file}), "submit");
      if (!appPrinter.waitForJobs(++appJobs, 60000)) throw std::runtime_error("no app job");
      return secondsSince(start);
    };
    auto lp = [&](const std::string& queue, testing::RawPrinter& printer, std::size_t& jobs,
                  std::vector<std::string> options, const std::string& file) {
      const Clock::time_point start = Clock::now();
      std::vector<std::string> args = {"lp", "-h", cups.server(), "-d", queue};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(file);
      check(cups.run(args, "", 60000), "lp");
      if (!printer.waitForJobs(++jobs, 60000)) throw std::runtime_error("no CUPS job");
      return secondsSince(start);
    };

    const auto [text, rawQueue] = compare(
        kRuns, [&] { return submit(listing); },
        [&] {
          return lp("raw", rawPrinter, rawJobs, {"-o", "raw"}, listing);
        });
    const auto [pageApp, pageCups] = compare(
        kRuns, [&] { return submit(page); },
        [&] {
          return lp("epson", epsonPrinter, epsonJobs,
                    {"-o", "document-format=application/vnd.cups-raster"}, page);
        });
    // A conversion's run into a new output file.
    auto convert = [&](const std::vector<std::string>& program,
                       const std::vector<std::string>& environment = {}) {
      ::unlink(out.c_str());
      return runProgram(program, out, environment, true);
    };
    const std::vector<std::string> bandWriter = {QUILLMNU_RASTER_BANDS, page};
    const auto [bands, epson] = compare(
        kConversionRuns, [&] { return convert(bandWriter); },
        [&] {
          return convert(
              {"/usr/lib/cups/filter/rastertoepson", "1", "bench", "page", "1", "", page},
              {"PPD=" + ppd});
        });
    const auto [bandsAgain, lq850] = compare(
        kConversionRuns, [&] { return convert(bandWriter); },
        [&] {
          return convert({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=lq850", "-r180",
                          "-sOutputFile=" + out, ps});
        });

    // Ten jobs held in the queue of a paused printer, then let go.
    check(app.run({"pause", "-d", "bench"}), "pause");
    for (int i = 0; i < 10; ++i) check(app.run({"submit", "-d", "bench", listing}), "submit");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long queuedKiB = statusKiB(app.pid(), "VmRSS:");
    check(app.run({"resume", "-d", "bench"}), "resume");
    appJobs += 10;
    if (!appPrinter.waitForJobs(appJobs, 120000)) throw std::runtime_error("the 10 jobs");
    const long peakKiB = statusKiB(app.pid(), "VmHWM:");

    // 8 MiB that is no text, so that it goes byte for byte.
    const std::string stuckJob = dir.file("stuck.prn");
    {
      std::ofstream file(stuckJob, std::ios::binary);
      file << "\x1B@" << std::string(8 << 20, '\0');
    }
    const std::vector<double> cancels = cancelLatencies(app, stuckJob, 5);
    const double cancel = median(cancels);
    const double slowestCancel = *std::max_element(cancels.begin(), cancels.end());
    const bool cancelMet = slowestCancel <= 1.0;
    const auto [previewHundred, previewFeeds] = previewPeaks(dir);
    const double previewRatio = static_cast<double>(previewFeeds) / previewHundred;
    const bool previewMet = previewRatio <= 1.10;
    // A CUPS client's driverless queue on the application, and one of the same printer that
    // takes no PDF (the PDF lines left out of its PPD), so that CUPS renders URF raster itself.
    check(cups.run({"/usr/sbin/lpadmin", "-h", cups.server(), "-p", "client", "-E", "-v",
                    app.printerUri("bench"), "-m", "everywhere"},
                   "", 60000),
          "a driverless queue");
    {
      // The scheduler puts the queue's PPD in place once lpadmin has handed it over.
      const std::string made = cups.folder() + "/etc/ppd/client.ppd";
      if (!testing::waitUntil([&] { return ::access(made.c_str(), R_OK) == 0; }, 10000, 10)) {
        throw std::runtime_error("no PPD of the driverless queue");
      }
      std::ifstream in(made);
      std::ofstream urf(dir.file("urf.ppd"));
      for (std::string line; std::getline(in, line);) {
        if (line.find("application/pdf") == std::string::npos) urf << line << "\n";
      }
    }
    check(cups.run({"/usr/sbin/lpadmin", "-h", cups.server(), "-p", "urf", "-E", "-v",
                    app.printerUri("bench"), "-P", dir.file("urf.ppd")},
                   "", 60000),
          "a queue of URF raster");
    // A CUPS queue sends a job only once the one before it has left the queue, which its IPP
    // backend finds out by asking the printer now and then: each run starts with both queues
    // idle, so that none waits for the last one's asking.
    auto client = [&](std::vector<std::string> options, const std::string& file) {
      if (!testing::waitUntil(
              [&] {
                return cups.run({"lpstat", "-h", cups.server(), "-o"}).output.empty();
              },
              60000, 10)) {
        throw std::runtime_error("the CUPS client's queues stay busy");
      }
      const std::string queue = options.empty() || options[0] != "urf" ? "client" : "urf";
      if (queue == "urf") options.erase(options.begin());
      return lp(queue, appPrinter, appJobs, options, file);
    };
    std::size_t pdfBytes = 0, plainBytes = 0;
    const auto [textPdf, textPlain] = compare(
        kClientRuns,
        [&] {
          const double seconds = client({}, listing);
          pdfBytes = appPrinter.jobs().back().size();
          return seconds;
        },
        [&] {
          // Raw, the text reaches the application as it is, and prints in text mode as
          // text/plain does (the same conversion, the same bytes).
          const double seconds = client({"-o", "raw"}, listing);
          plainBytes = appPrinter.jobs().back().size();
          return seconds;
        });
    if (app.log().find("graphics, because") != std::string::npos) {
      throw std::runtime_error("a page of the listing printed in graphics: " + app.log());
    }
    // Of the client's time, what CUPS's texttopdf alone takes to make the PDF.
    std::vector<double> texttopdfRuns;
    for (int i = 0; i < kClientRuns; ++i) {
      texttopdfRuns.push_back(
          runProgram({"/usr/lib/cups/filter/texttopdf", "1", "bench", "listing", "1", "", listing},
                     out, {"CHARSET=utf-8"}, true));
    }
    std::sort(texttopdfRuns.begin(), texttopdfRuns.end());
    const double texttopdf = texttopdfRuns[texttopdfRuns.size() / 2];
    const auto [pdfOwn, pdfUrf] = compare(
        kClientRuns, [&] { return client({}, tenPages); },
        [&] { return client({"urf"}, tenPages); });

    // The server's memory printing a long PDF against a short one: a server each, its peak.
    auto peakPrinting = [&](const std::string& pdf) {
      testing::RawPrinter printer;
      testing::PrinterApp server(QUILLMNU_PRINTER_APP_BINARY);
      if (!server.start()) throw std::runtime_error("a server did not start: " + server.log());
      check(server.addPrinter("bench", "escp24", printer.setting()), "add the printer");
      check(server.run({"submit", "-d", "bench", pdf}), "submit");
      if (!printer.waitForJobs(1, 300000)) throw std::runtime_error("no PDF job");
      return statusKiB(server.pid(), "VmHWM:");
    };
    const long tenKiB = peakPrinting(tenPages), hundredKiB = peakPrinting(hundredPages);

    const ServerFigures server = serverFigures(dir);
    const double jobsMemoryRatio = static_cast<double>(server.after10000KiB) / server.after100KiB;
    const bool jobsMemoryMet = jobsMemoryRatio <= 1.10, restartMet = server.restart <= 1.0;

    const double textRatio = text / rawQueue, pageRatio = pageApp / pageCups;
    const double epsonRatio = bands / epson, lq850Ratio = bandsAgain / lq850;
    const bool textMet = textRatio <= 1.0, pageMet = pageRatio <= 1.0;
    const bool epsonMet = epsonRatio <= 1.0, lq850Met = lq850Ratio <= 1.0;
    std::printf("| figure | how | measured | target | |\n|---|---|---:|---:|---|\n");
    std::printf(
        "| 1 MiB text job, submission to the last byte at the printer | median of %d: "
        "`quillmnu-printer-app submit` (text mode) %.1f ms, `lp -o raw` through a raw CUPS queue "
        "%.1f ms | %.2f | <= 1.00 | %s |\n",
        kRuns, text * 1e3, rawQueue * 1e3, textRatio, verdict(textMet));
    std::printf(
        "| a letter page of graphics at 180 dpi, PWG raster, submission to the last byte | median "
        "of %d: `submit` %.1f ms, `lp` to a CUPS queue of its 24-pin driver (rastertoepson) "
        "%.1f ms | %.2f | <= 1.00 | %s |\n",
        kRuns, pageApp * 1e3, pageCups * 1e3, pageRatio, verdict(pageMet));
    std::printf(
        "| the same page, PWG raster to ESC/P alone, a process each | median of %d: the driver's "
        "band writer %.1f ms, `rastertoepson` %.1f ms | %.2f | <= 1.00 | %s |\n",
        kConversionRuns, bands * 1e3, epson * 1e3, epsonRatio, verdict(epsonMet));
    std::printf(
        "| the same page to ESC/P, a process each | median of %d: the driver's band writer "
        "%.1f ms, ghostscript's `lq850` (the page as an image mask) %.1f ms | %.2f | <= 1.00 | "
        "%s |\n",
        kConversionRuns, bandsAgain * 1e3, lq850 * 1e3, lq850Ratio, verdict(lq850Met));
    std::printf(
        "| the server's resident memory | idle, one printer: %.1f MiB; 10 jobs of 1 MiB queued: "
        "%.1f MiB; peak after printing them: %.1f MiB | | | |\n",
        idleKiB / 1024.0, queuedKiB / 1024.0, peakKiB / 1024.0);
    const double bytesRatio = static_cast<double>(pdfBytes) / static_cast<double>(plainBytes);
    const double clientRatio = textPdf / textPlain, graphicsRatio = pdfOwn / pdfUrf;
    const double memoryRatio = static_cast<double>(hundredKiB) / static_cast<double>(tenKiB);
    const bool bytesMet = bytesRatio <= 1.1, clientMet = clientRatio <= 1.5;
    const bool graphicsMet = graphicsRatio <= 1.0, memoryMet = memoryRatio <= 1.1;
    std::printf(
        "| 1 MiB text through a CUPS client's driverless queue (`lp`: texttopdf's PDF, printed "
        "in text mode), against the same text as text (`lp -o raw` through the same queue, "
        "printed as `text/plain` is): bytes at the printer | %zu against %zu | %.3f | <= 1.10 | "
        "%s |\n",
        pdfBytes, plainBytes, bytesRatio, verdict(bytesMet));
    std::printf(
        "| the same, submission to the last byte at the printer | median of %d: %.1f ms against "
        "%.1f ms (CUPS's texttopdf alone, making the PDF: %.1f ms) | %.2f | <= 1.50 | %s |\n",
        kClientRuns, textPdf * 1e3, textPlain * 1e3, texttopdf * 1e3, clientRatio,
        verdict(clientMet));
    std::printf(
        "| a 10-page PDF of graphics through a CUPS client, `lp` to the last byte at the "
        "printer: drawn by the application, against CUPS's URF raster of it to the same printer | "
        "median of %d: %.0f ms against %.0f ms | %.2f | <= 1.00 | %s |\n",
        kClientRuns, pdfOwn * 1e3, pdfUrf * 1e3, graphicsRatio, verdict(graphicsMet));
    std::printf(
        "| the server's peak resident memory printing a PDF of 100 pages of graphics, against one "
        "of 10 (a server each) | %.1f MiB against %.1f MiB | %.2f | <= 1.10 | %s |\n",
        hundredKiB / 1024.0, tenKiB / 1024.0, memoryRatio, verdict(memoryMet));
    std::printf(
        "| a cancel on a printer that takes the connection and never reads, until the job is "
        "listed canceled | %zu runs: median %.0f ms, slowest %.0f ms (the `cancel` sub-command's "
        "own start and the listing's included) | %.0f ms | <= 1000 ms | %s |\n",
        cancels.size(), cancel * 1e3, slowestCancel * 1e3, slowestCancel * 1e3, verdict(cancelMet));
    std::printf(
        "| a preview printer's server, peak resident memory: after 3 MB of form feeds (aborted at "
        "its page limit, 10,000) against after 100 pages | %.1f MiB against %.1f MiB | %.2f | "
        "<= 1.10 | %s |\n",
        previewFeeds / 1024.0, previewHundred / 1024.0, previewRatio, verdict(previewMet));
    std::printf(
        "| the server's resident memory after 10,000 small jobs against after 100 (each a request "
        "of its own, printed on an output: device) | %.1f MiB against %.1f MiB | %.2f | <= 1.10 "
        "| %s |\n",
        server.after10000KiB / 1024.0, server.after100KiB / 1024.0, jobsMemoryRatio,
        verdict(jobsMemoryMet));
    std::printf(
        "| a server started on a state of 100 jobs, until it answers a request (the fixture asks "
        "every 20 ms) | %.0f ms | %.0f ms | <= 1000 ms | %s |\n",
        server.restart * 1e3, server.restart * 1e3, verdict(restartMet));
    const bool all = textMet && pageMet && epsonMet && lq850Met && cancelMet && previewMet &&
                     bytesMet && clientMet && graphicsMet && memoryMet && jobsMemoryMet &&
                     restartMet;
    std::printf("\n%s\n", all ? "Every target is met." : "Some targets are NOT met.");
    return all ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "printer_app_bench: %s\n", e.what());
    return 2;
  }
}
