// The bash completion of quillmnu-printer-app as bash runs it (support/completion.h), asking the
// real program: without a server, which a completion never starts, and with one that has
// printers and a job.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/completion.h"
#include "support/files.h"
#include "support/printer_app.h"
#include "support/raw_printer.h"

namespace quill::testing {
namespace {

using Lines = std::vector<std::string>;

Lines completeApp(const PrinterApp& app, const std::string& line) {
  std::vector<std::pair<std::string, std::string>> env;
  for (const std::string& variable : app.environment()) {
    const std::size_t equals = variable.find('=');
    if (variable.substr(0, equals) != "PATH") {
      env.emplace_back(variable.substr(0, equals), variable.substr(equals + 1));
    }
  }
  return complete({QUILLMNU_SOURCE_DIR "/completion/quillmnu-printer-app", "_quillmnu_printer_app",
                   QUILLMNU_PRINTER_APP_BINARY},
                  line, env);
}

TEST(PrinterAppCompletion, SubCommandsOptionsDriversDevicesAndServerSettingsWithoutAServer) {
  const PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  const std::string p = "quillmnu-printer-app ";
  EXPECT_EQ(completeApp(app, p + "s"), (Lines{"server", "shutdown", "status", "submit"}));
  EXPECT_EQ(completeApp(app, p + "de"), (Lines{"default", "delete", "devices"}));
  EXPECT_EQ(completeApp(app, p + "add -"), (Lines{"-a", "-d", "-j", "-m", "-n", "-o", "-u", "-v"}));
  EXPECT_EQ(completeApp(app, p + "--he"), (Lines{"--help"}));
  EXPECT_EQ(completeApp(app, p + "add -d epson -m "), (Lines{"escp24", "escp9"}));
  EXPECT_EQ(completeApp(app, p + "add -d epson -m escp9 -v soc"), (Lines{"socket://"}));
  // After the colon that bash splits words at.
  EXPECT_EQ(completeApp(app, p + "add -v lp:/dev/u"), (Lines{"/dev/usb/lp"}));
  EXPECT_EQ(completeApp(app, p + "add -v pre"), (Lines{"preview:"}));
  EXPECT_EQ(completeApp(app, p + "server -o li"), (Lines{"listen-hostname="}));
  EXPECT_EQ(completeApp(app, p + "server -o log-level=w"), (Lines{"warn"}));
  EXPECT_EQ(completeApp(app, p + "server -o log-level="),
            (Lines{"fatal", "error", "warn", "info", "debug"}));
  EXPECT_EQ(completeApp(app, p + "submit -n "), Lines{});
  // A file to print, for submit, and for a command line that names none but a path.
  EXPECT_EQ(completeApp(app, p + "submit " QUILLMNU_SOURCE_DIR "/completion/quillmnu-pr"),
            (Lines{QUILLMNU_SOURCE_DIR "/completion/quillmnu-printer-app"}));
  EXPECT_EQ(completeApp(app, p + QUILLMNU_SOURCE_DIR "/completion/quillmnu-pr"),
            (Lines{QUILLMNU_SOURCE_DIR "/completion/quillmnu-printer-app"}));
  // Printers, jobs and printer options need a server: none runs, and none is started for them.
  EXPECT_EQ(completeApp(app, p + "status -d "), Lines{});
  EXPECT_EQ(completeApp(app, p + "submit -o escp-"), Lines{});
  EXPECT_EQ(completeApp(app, p + "cancel -j "), Lines{});
  EXPECT_EQ(app.run({"status"}).output, "Server is not running.\n");
}

TEST(PrinterAppCompletion, PrintersJobsAndTheOptionsOfTheNamedPrinterWithTheirLabels) {
  RawPrinter printer;
  ASSERT_TRUE(printer.ok());
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  for (const char* name : {"epson", "epson-wide", "oki"}) {
    const CommandResult added = app.addPrinter(name, "escp24", printer.setting());
    ASSERT_EQ(added.status, 0) << added.output << app.log();
  }
  const std::string p = "quillmnu-printer-app ";
  EXPECT_EQ(completeApp(app, p + "status -d ep"), (Lines{"epson", "epson-wide"}));
  EXPECT_EQ(completeApp(app, p + "submit -d oki -o escp-l"), (Lines{"escp-line-spacing="}));
  EXPECT_EQ(completeApp(app, p + "submit -d oki -o escp-typeface=o"),
            (Lines{"ocr-b -- OCR-B", "orator -- Orator"}));
  // One value left: it goes in bare.
  EXPECT_EQ(completeApp(app, p + "submit -d oki -o escp-character-style=outline-"),
            (Lines{"outline-shadow"}));
  EXPECT_EQ(completeApp(app, p + "modify -d oki -o escp-pitch=1"),
            (Lines{"10 -- 10 characters per inch", "12 -- 12 characters per inch",
                   "15 -- 15 characters per inch", "17 -- 17 characters per inch (condensed)"}));
  // The printer's standard options too, as PAPPL lists them.
  EXPECT_EQ(completeApp(app, p + "submit -d oki -o print-quality="),
            (Lines{"normal", "draft", "high"}));
  EXPECT_EQ(completeApp(app, p + "submit -d oki -o media-t"), (Lines{"media-type="}));

  // A job waiting on a paused printer is one -j offers.
  ASSERT_EQ(app.run({"pause", "-d", "oki"}).status, 0);
  const std::string file = app.dir().file("note.txt");
  writeFile(file, "waiting\n");
  const CommandResult submitted = app.run({"submit", "-d", "oki", file});
  ASSERT_EQ(submitted.status, 0) << submitted.output;
  std::string id = submitted.output.substr(submitted.output.find('-') + 1);
  id = id.substr(0, id.find('\n'));
  EXPECT_EQ(completeApp(app, p + "cancel -d oki -j "), (Lines{id}));
  // PAPPL 1.3 stops slowly with a job waiting on a paused printer.
  EXPECT_EQ(app.run({"cancel", "-d", "oki", "-j", id}).status, 0);
}

}  // namespace
}  // namespace quill::testing
