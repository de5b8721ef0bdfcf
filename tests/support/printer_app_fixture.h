// The fixture of the printer application's end-to-end tests: its server on loopback with a
// scratch spool, and a loopback raw printer that keeps each connection as one job.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/printer_app.h"
#include "support/raw_printer.h"

namespace quill::testing {

class PrinterAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer_.ok());
    ASSERT_TRUE(app_.start()) << app_.log();
  }
  void addPrinter(const std::string& name, const std::string& driver, const std::string& uri) {
    const CommandResult added = app_.addPrinter(name, driver, uri);
    ASSERT_EQ(added.status, 0) << added.output << app_.log();
  }
  // The bytes of the next job the raw printer takes, once the app has settled it.
  std::string nextJob(int job, const std::string& printer = "epson") {
    EXPECT_NE(job, 0);
    EXPECT_EQ(app_.waitForJobEnd(printer, job), "completed") << app_.log();
    const std::size_t before = seen_++;
    if (!printer_.waitForJobs(seen_, 20000)) return "(no job reached the printer)";
    return printer_.jobs()[before];
  }

  RawPrinter printer_;
  PrinterApp app_{QUILLMNU_PRINTER_APP_BINARY};
  std::size_t seen_ = 0;
};

}  // namespace quill::testing
