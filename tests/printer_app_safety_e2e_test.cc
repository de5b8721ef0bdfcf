// quillmnu-printer-app's safe defaults end to end: only its administrators change it, whether
// through its domain socket (in a folder no one else may enter) or from loopback, while everyone
// prints; a server whose port is taken on any loopback address fails at start; nothing is
// announced when it is not shared; the listing of drivers sets nothing up.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"
#include "support/loopback_listener.h"
#include "support/printer_app.h"
#include "support/raw_printer.h"

namespace quill::testing {
namespace {

std::string systemUri(const PrinterApp& app) {
  return "ipp://127.0.0.1:" + std::to_string(app.port()) + "/ipp/system";
}

// Runs programs as the user nobody, with a home and a temporary folder of its own, against the
// server of `app`; ok() only where the test may (as root, on a machine with that user).
class Nobody {
 public:
  explicit Nobody(const PrinterApp& app) : app_(app) {
    user_ = ::getpwnam("nobody");
    if (::geteuid() != 0 || user_ == nullptr) return;
    tool_ = dir_.programForEveryone(QUILLMNU_PRINTER_APP_BINARY);
    home_ = dir_.file("nobody");
    ok_ = ::mkdir(home_.c_str(), 0700) == 0 &&
          ::chown(home_.c_str(), user_->pw_uid, user_->pw_gid) == 0;
  }
  bool ok() const { return ok_; }
  ScratchDir& dir() { return dir_; }
  // quillmnu-printer-app, where nobody may run it.
  const std::string& tool() const { return tool_; }
  CommandResult run(std::vector<std::string> argv) const {
    std::vector<std::string> line = {"setpriv",
                                     "--reuid=" + std::to_string(user_->pw_uid),
                                     "--regid=" + std::to_string(user_->pw_gid),
                                     "--clear-groups",
                                     "env",
                                     "HOME=" + home_,
                                     "TMPDIR=" + home_};
    line.insert(line.end(), argv.begin(), argv.end());
    return app_.runProgram(line);
  }

 private:
  const PrinterApp& app_;
  const passwd* user_ = nullptr;
  ScratchDir dir_;
  std::string tool_, home_;
  bool ok_ = false;
};

// Adding and deleting a printer over loopback is for the server's user (and root, and its
// admin-group); any other local user is refused, yet prints as before.
TEST(PrinterAppSafety, OnlyItsAdministratorsChangeItWhileEveryonePrints) {
  RawPrinter printer;
  ASSERT_TRUE(printer.ok());
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("epson", "escp24", printer.setting()).status, 0);
  // PAPPL 1.3's delete names a printer by the printer-id it reports right after a restart only.
  ASSERT_TRUE(app.stop());
  ASSERT_TRUE(app.start()) << app.log();
  const CommandResult own = app.run(
      {"add", "-d", "second", "-m", "escp24", "-v", "preview:second", "-u", systemUri(app)});
  EXPECT_EQ(own.status, 0) << own.output;

  Nobody nobody(app);
  if (!nobody.ok()) GTEST_SKIP() << "needs root and the user nobody";
  ScratchDir& everyone = nobody.dir();
  const std::string& tool = nobody.tool();
  const std::string menu = everyone.programForEveryone(QUILLMNU_BINARY);
  const auto asNobody = [&](std::vector<std::string> argv) { return nobody.run(std::move(argv)); };
  const CommandResult added = asNobody({tool, "add", "-d", "intruder", "-m", "escp24", "-v",
                                        "preview:intruder", "-u", systemUri(app)});
  EXPECT_NE(added.output.find("Unable to add printer: Unauthorized"), std::string::npos)
      << added.output;
  const CommandResult deleted =
      asNobody({tool, "delete", "-d", "epson", "-u", app.printerUri("epson")});
  EXPECT_NE(deleted.output.find("Unable to delete printer: Unauthorized"), std::string::npos)
      << deleted.output;
  const std::string printers = app.run({"printers"}).output;
  EXPECT_NE(printers.find("epson"), std::string::npos) << printers;
  EXPECT_EQ(printers.find("intruder"), std::string::npos) << printers;

  // Printing: the menu program's raw job, and a text job through the sub-command.
  const CommandResult sent = asNobody({menu, "-d", app.printerUri("epson"), "--send", "1"});
  EXPECT_EQ(sent.status, 0) << sent.output << app.log();
  const std::string note = everyone.file("note.txt");
  std::ofstream(note) << "from nobody\n";
  const CommandResult submitted = asNobody({tool, "submit", "-u", app.printerUri("epson"), note});
  EXPECT_EQ(submitted.status, 0) << submitted.output;
  ASSERT_TRUE(printer.waitForJobs(2, 20000)) << app.log();
  EXPECT_EQ(printer.jobs()[0], "\x1B@\r\n");
  EXPECT_NE(printer.jobs()[1].find("from nobody"), std::string::npos);

  // The server's own user deletes it, as root does.
  const CommandResult gone = app.run({"delete", "-d", "epson", "-u", app.printerUri("epson")});
  EXPECT_EQ(gone.status, 0) << gone.output;
  EXPECT_EQ(app.run({"printers"}).output.find("epson"), std::string::npos);
}

// A user cancels their own jobs, as the kernel names them on loopback; naming another user as
// the requesting user cancels none of theirs.
TEST(PrinterAppSafety, AJobIsCancelledByItsOwnerNotByWhoeverGivesTheOwnersName) {
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("held", "escp24", "preview:held").status, 0);
  Nobody nobody(app);
  if (!nobody.ok()) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(app.run({"pause", "-d", "held"}).status, 0);
  const std::string note = nobody.dir().file("note.txt");
  std::ofstream(note) << "held\n";
  ASSERT_EQ(app.run({"submit", "-d", "held", note}).status, 0);
  const CommandResult own =
      nobody.run({nobody.tool(), "submit", "-u", app.printerUri("held"), note});
  ASSERT_EQ(own.status, 0) << own.output;
  const auto stateOf = [&](int job) {
    for (const auto& [id, state] : app.jobs("held")) {
      if (id == job) return state;
    }
    return std::string();
  };
  ASSERT_EQ(stateOf(1), "pending");
  ASSERT_EQ(stateOf(2), "pending");

  const std::string request = nobody.dir().file("cancel.test");
  std::ofstream(request) << "{\n OPERATION Cancel-Job\n GROUP operation-attributes-tag\n"
                            " ATTR charset attributes-charset utf-8\n"
                            " ATTR naturalLanguage attributes-natural-language en\n"
                            " ATTR uri printer-uri $uri\n ATTR integer job-id 1\n"
                            " ATTR name requesting-user-name root\n STATUS successful-ok\n}\n";
  const CommandResult spoofed = nobody.run({"ipptool", "-t", app.printerUri("held"), request});
  EXPECT_NE(spoofed.status, 0) << spoofed.output;
  EXPECT_EQ(stateOf(1), "pending");
  const CommandResult cancelled =
      nobody.run({nobody.tool(), "cancel", "-j", "2", "-u", app.printerUri("held")});
  EXPECT_EQ(cancelled.status, 0) << cancelled.output;
  EXPECT_EQ(app.waitForJobEnd("held", 2), "canceled");
  EXPECT_EQ(stateOf(1), "pending");
  // The server's user cancels anyone's.
  EXPECT_EQ(app.run({"cancel", "-j", "1", "-u", app.printerUri("held")}).status, 0);
  EXPECT_EQ(app.waitForJobEnd("held", 1), "canceled");
}

// PAPPL grants every request that comes through the domain socket: its folder is the user's
// own, one inside the temporary folder when that is open to all, and the sub-commands find it.
TEST(PrinterAppSafety, TheDomainSocketIsInAFolderOnlyItsUserEnters) {
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_EQ(::chmod(app.dir().path().c_str(), 01777), 0);
  ASSERT_TRUE(app.start()) << app.log();
  EXPECT_EQ(app.addPrinter("pages", "escp24", "preview:pages").status, 0);
  EXPECT_NE(app.run({"printers"}).output.find("pages"), std::string::npos);
  const std::string folder = app.dir().file("quillmnu-printer-app-" + std::to_string(::getuid()));
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  bool socket = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    socket = socket || entry.is_socket();
  }
  EXPECT_TRUE(socket);
  ASSERT_TRUE(app.stop());
  ::chmod(app.dir().path().c_str(), 0700);
}

// PAPPL 1.3 would run a second server on [::1] when its port is taken on 127.0.0.1: each
// loopback address is bound, or the server does not start.
TEST(PrinterAppSafety, AServerWhosePortIsTakenOnAnyLoopbackAddressFailsAtStart) {
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  // A socket folder of its own, so that the first server's socket does not refuse it first.
  const std::string folder = app.dir().file("second-socket");
  ::mkdir(folder.c_str(), 0700);
  const auto second = [&](int port) {
    return app.runProgram(
        {"/usr/bin/env", "TMPDIR=" + folder, "SNAP_COMMON=" + folder, QUILLMNU_PRINTER_APP_BINARY,
         "server", "-o", "server-port=" + std::to_string(port), "-o",
         "spool-directory=" + app.dir().file("second"), "-o", "log-file=-"},
        10000);
  };
  const CommandResult taken = second(app.port());
  EXPECT_EQ(taken.status, 1) << taken.output;
  EXPECT_NE(taken.output.find("cannot listen on 127.0.0.1 port " + std::to_string(app.port()) +
                              ": Address already in use"),
            std::string::npos)
      << taken.output;

  LoopbackListener six({.ipv6 = true});
  if (!six.ok()) GTEST_SKIP() << "no IPv6 on this machine";
  const CommandResult sixTaken = second(six.port());
  EXPECT_EQ(sixTaken.status, 1) << sixTaken.output;
  EXPECT_NE(sixTaken.output.find("cannot listen on [::1] port " + std::to_string(six.port())),
            std::string::npos)
      << sixTaken.output;
  // The first server serves on.
  EXPECT_EQ(app.run({"printers"}).status, 0);
}

// Not shared, neither the system nor a printer has a DNS-SD name to register, whether the
// printer is new or loaded from the state at a start.
TEST(PrinterAppSafety, NothingIsAnnouncedWhenNotShared) {
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("filep", "escp24", "output:filep.prn").status, 0);
  ASSERT_TRUE(app.stop());
  ASSERT_TRUE(app.start()) << app.log();
  EXPECT_NE(app.run({"printers"}).output.find("filep"), std::string::npos);
  ASSERT_TRUE(app.stop());
  const std::string log = app.log();
  EXPECT_NE(log.find("Listening for connections"), std::string::npos) << log;
  EXPECT_EQ(log.find("Registering DNS-SD"), std::string::npos) << log;
}

// The listing of drivers runs no server: it binds no port, makes no spool and loads no state.
TEST(PrinterAppSafety, TheListingOfDriversSetsNothingUp) {
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  LoopbackListener held;
  ASSERT_TRUE(held.ok());
  const std::string spool = app.dir().file("never");
  const CommandResult listed =
      app.run({"drivers", "-o", "server-port=" + std::to_string(held.port()), "-o",
               "spool-directory=" + spool});
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("escp24 \"ESC/P 24-pin dot-matrix printer\""), std::string::npos)
      << listed.output;
  EXPECT_NE(listed.output.find("escp9 "), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find("listen"), std::string::npos) << listed.output;
  EXPECT_FALSE(std::filesystem::exists(spool));
}

// A page of raster as libcups writes it, of the kind given, speckled so that its data is long;
// `keep` of its bytes are kept (a document that ends early), all of them when 0.
void writeRaster(const std::string& file, cups_mode_t mode, const char* type, int dpi,
                 std::size_t keep = 0) {
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    cups_raster_t* raster = cupsRasterOpen(fd, mode);
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_letter_8.5x11in"), type, dpi, dpi,
                            "one-sided", nullptr);
    if (mode == CUPS_RASTER_WRITE_APPLE) header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
    cupsRasterWriteHeader2(raster, &header);
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      for (std::size_t x = 0; x < line.size(); ++x) line[x] = static_cast<unsigned char>(x * y);
      cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine);
    }
    cupsRasterClose(raster);
    ::close(fd);
  }
  if (keep) std::filesystem::resize_file(file, keep);
}

// A grey PNG of the size given, all white, written row by row (a few hundred KB at most).
void writeWhitePng(const std::string& file, png_uint_32 width, png_uint_32 height) {
  FILE* out = std::fopen(file.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::vector<png_byte> row((width + 7) / 8, 0xFF);
  for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

// Print-Job from a client that says the request's length beforehand: PAPPL 1.3 reads a raster
// from the connection as it comes, and a chunked one that ends early it waits on until the
// client gives up (see pappl_faults.h). The job's id, or 0.
int printJobThenClose(const PrinterApp& app, const std::string& printer, const std::string& file,
                      const char* format) {
  http_t* http = httpConnect2("127.0.0.1", app.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                              10000, nullptr);
  if (!http) return 0;
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               app.printerUri(printer).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
  const std::string bytes = readFile(file);
  const std::string resource = "/ipp/print/" + printer;
  int job = 0;
  if (cupsSendRequest(http, request, resource.c_str(), ippLength(request) + bytes.size()) ==
          HTTP_STATUS_CONTINUE &&
      cupsWriteRequestData(http, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE) {
    ipp_t* response = cupsGetResponse(http, resource.c_str());
    job = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
  }
  ippDelete(request);
  httpClose(http);
  return job;
}

// No document stops a printer: each that is too large, ends early or lies about itself ends its
// job aborted at once with why, and the printer then prints the next job.
TEST(PrinterAppSafety, HostileDocumentsAbortTheirJobWithWhyAndTheNextJobPrints) {
  RawPrinter printer;
  ASSERT_TRUE(printer.ok());
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("epson", "escp24", printer.setting()).status, 0);
  const auto file = [&](const char* name) { return app.dir().file(name); };

  writeWhitePng(file("huge.png"), 20000, 20000);
  writeWhitePng(file("small.png"), 200, 200);
  const std::string small = readFile(file("small.png"));
  writeFile(file("short.png"), small.substr(0, small.size() / 2));
  writeFile(file("short.jpg"), "\xFF\xD8\xFF\xE0");
  writeRaster(file("page.pwg"), CUPS_RASTER_WRITE_PWG, "black_1", 180);
  const std::uintmax_t page = std::filesystem::file_size(file("page.pwg"));
  writeRaster(file("short.pwg"), CUPS_RASTER_WRITE_PWG, "black_1", 180, page / 2);
  writeRaster(file("header.pwg"), CUPS_RASTER_WRITE_PWG, "black_1", 180, 1000);
  writeRaster(file("page.urf"), CUPS_RASTER_WRITE_APPLE, "sgray_8", 180);
  writeRaster(file("short.urf"), CUPS_RASTER_WRITE_APPLE, "sgray_8", 180,
              std::filesystem::file_size(file("page.urf")) / 2);
  writeRaster(file("dpi.pwg"), CUPS_RASTER_WRITE_PWG, "black_1", 300);
  struct Case {
    const char* name;
    const char* format;
    const char* reason;
  };
  const Case cases[] = {
      {"huge.png", "image/png", "exceeds user limit in IHDR (this printer takes at most"},
      {"short.png", "image/png", "The PNG image cannot be read: it ends early"},
      {"short.jpg", "image/jpeg", "The JPEG image ends early"},
      {"short.pwg", "image/pwg-raster", "The raster ends early: page 1 has"},
      // PAPPL 1.3 reads a raster's header itself, and gives no reason when it is not whole.
      {"header.pwg", "image/pwg-raster", ""},
      {"short.urf", "image/urf", "The raster ends early: page 1 has"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int job = printJobThenClose(app, "epson", file(c.name), c.format);
    ASSERT_NE(job, 0);
    EXPECT_EQ(app.waitForJobEnd("epson", job), "aborted") << app.log();
    const std::string message = attribute(app, "epson", "job-state-message", job);
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
  writeFile(file("note.txt"), "after them\n");
  const int next = printJob(app, "epson", file("note.txt"), "text/plain");
  EXPECT_EQ(app.waitForJobEnd("epson", next), "completed") << app.log();
  ASSERT_TRUE(printer.waitForJobs(1, 20000));
  EXPECT_NE(printer.jobs().back().find("after them"), std::string::npos);
}

// Each job's impressions are counted once, whatever prints it.
TEST(PrinterAppSafety, ImpressionsAreCountedOnce) {
  RawPrinter printer;
  ASSERT_TRUE(printer.ok());
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("epson", "escp24", printer.setting()).status, 0);
  writeRaster(app.dir().file("page.pwg"), CUPS_RASTER_WRITE_PWG, "black_1", 180);
  writeFile(app.dir().file("raw.prn"), "\x1B@raw\f");
  writeFile(app.dir().file("note.txt"), "one page\n");
  writeWhitePng(app.dir().file("small.png"), 200, 200);
  struct Case {
    const char* name;
    const char* format;
    std::vector<std::string> attributes;
    int impressions;
  };
  const Case cases[] = {
      {"page.pwg", "image/pwg-raster", {}, 1},
      {"raw.prn", "application/vnd.cups-raw", {"integer copies 2"}, 2},
      {"note.txt", "text/plain", {"integer copies 3"}, 3},
      {"small.png", "image/png", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int job = printJob(app, "epson", app.dir().file(c.name), c.format, c.attributes);
    ASSERT_EQ(app.waitForJobEnd("epson", job), "completed") << app.log();
    EXPECT_EQ(attribute(app, "epson", "job-impressions-completed", job),
              "job-impressions-completed (integer) = " + std::to_string(c.impressions));
  }
}

}  // namespace
}  // namespace quill::testing
