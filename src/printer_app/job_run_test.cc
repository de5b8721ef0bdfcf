/*
 * Drives JobRun and the job printers built on it (printRawJob, printTextJob, printUntypedJob)
 * against FakeJob, which records what the run did to its job and device. A test fills the fake
 * first, because constructing the run already waits for the device and may settle the job. The run
 * then lives in an inner block: its destructor records the outcome, so the checks on impressions,
 * messages and the device come after the closing brace. Raster output is read back as dots, while
 * raw and text output is compared as bytes.
 */
#include "printer_app/job_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escp/model.h"
#include "printer_app/job_printing.h"
#include "support/escp_dots.h"
#include "support/fake_job_seam.h"

namespace quill::printer_app {
namespace {

using testing::FakeJob;

// One byte for each char. A literal passed here ends at its first NUL, as a string_view made from
// a plain pointer does, so a document holding a NUL has to be spelled out as a vector.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A document of several of the run's blocks, so that a cancel or a failure can fall between them.
std::vector<std::uint8_t> longDocument() {
  // 204800 bytes go out in blocks of 64 KiB as four writes, ending at 65536, 131072, 196608 and
  // 204800; the last one is short.
  std::vector<std::uint8_t> bytes(200 * 1024);
  // 7 is odd, so the pattern runs through all 256 byte values and control bytes and NUL travel
  // with the rest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

TEST(JobRun, ARawJobCompletesOnlyWhenTheDeviceTookEveryByteOfEachCopy) {
  FakeJob job;
  job.document = longDocument();
  job.jobOptions.copies = 2;
  {
    JobRun run(job);
    EXPECT_TRUE(printRawJob(run));
  }
  // The copies follow each other with nothing between them: no reset and no form feed is added to
  // a raw document.
  std::vector<std::uint8_t> twice = job.document;
  twice.insert(twice.end(), job.document.begin(), job.document.end());
  EXPECT_EQ(job.printed, twice);
  EXPECT_EQ(job.finished, 1);
  EXPECT_EQ(job.abandoned, 0);
  EXPECT_EQ(job.impressions, 2);
  EXPECT_EQ(job.impressionsCompleted, 2);
  EXPECT_TRUE(job.messages.empty());
  // The job's progress is recorded after each write, and once whole at its end; what each write
  // may take it up to, before the write.
  ASSERT_GE(job.sent.size(), 2u);
  using Sent = std::pair<std::uint64_t, bool>;
  // The pair is the bytes taken so far and whether that is the job's end. The first block is
  // recorded alone, with the job still open.
  EXPECT_EQ(job.sent[0], Sent(64 * 1024, false));
  EXPECT_EQ(job.sent.back(), Sent(twice.size(), true));
  // There is one offer before each write but one record more than there are writes, the closing
  // one with true.
  ASSERT_EQ(job.offered.size(), job.sent.size() - 1);
  EXPECT_EQ(job.offered[0], 64 * 1024u);
  EXPECT_EQ(job.printedThen[0], 0u);
  EXPECT_EQ(job.offered.back(), twice.size());
  // The last offer already names the full size while the device still lacks the last block, which
  // shows that the offer precedes its write.
  EXPECT_LT(job.printedThen.back(), twice.size());
}

// Each way a job ends without printing: the outcome PAPPL is given, the reason in the job, and
// the device given up (nothing left to print later).
TEST(JobRun, EachFailureAbortsTheJobWithItsReasonAndGivesTheDeviceUp) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain pointer. It is called before the run is
    // constructed, so that a condition such as the server's stop is already there when the wait
    // begins.
    void (*set)(FakeJob&);
    const char* reason;
    pappl_preason_t reasons;
  };
  const Case cases[] = {
      {"device fails mid-job", [](FakeJob& j) { j.failAtWrite = 1; },
       "Out of paper (No space left on device): the printer took", PAPPL_PREASON_MEDIA_EMPTY},
      {"device fails at the end", [](FakeJob& j) { j.finishFails = true; },
       "Out of paper (No space left on device): the printer took 204800 of 204800 bytes",
       PAPPL_PREASON_MEDIA_EMPTY},
      {"document missing", [](FakeJob& j) { j.documentMissing = true; },
       "The job's file cannot be read", PAPPL_PREASON_NONE},
      {"the server stops", [](FakeJob& j) { j.stopping = true; }, "(the server is stopping)",
       PAPPL_PREASON_OFFLINE},
      {"document unreadable", [](FakeJob& j) { j.readFailsAt = 70000; },
       "The job's document cannot be read: Input/output error", PAPPL_PREASON_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeJob job;
    job.document = longDocument();
    c.set(job);
    {
      JobRun run(job);
      EXPECT_FALSE(printRawJob(run));
    }
    // Only part of the message is compared: the first case stops before its byte counts, while the
    // failure at the end names them, as by then all 204800 bytes were taken.
    EXPECT_NE(job.message().find(c.reason), std::string::npos) << job.message();
    EXPECT_EQ(job.reasonsAdded, c.reasons);
    EXPECT_EQ(job.impressionsCompleted, 0);
    // A failed finish and an abandoned device both count as giving it up. The sum accepts either,
    // but not both, nor neither.
    EXPECT_EQ(job.finished + job.abandoned, 1);
    // At most, because a device that fails in finish has taken the whole document, while the other
    // cases stop sooner.
    EXPECT_LE(job.printed.size(), job.document.size());
  }
}

// A cancel heard after each write: nothing more reaches the device, the device is given up, and
// the job is PAPPL's to settle as canceled (the callback's true); a later run sends nothing.
TEST(JobRun, ACancelAtEachStepStopsTheBytesThere) {
  // 0 cancels before the run exists, 1 to 3 fall between blocks, and 4 comes after the last byte
  // but before finish, which must then not be called.
  for (int writes = 0; writes <= 4; ++writes) {
    SCOPED_TRACE(writes);
    FakeJob job;
    job.document = longDocument();
    if (writes == 0)
      job.canceled = true;
    else
      job.cancelAfterWrites = writes;
    {
      JobRun run(job);
      EXPECT_TRUE(printRawJob(run));
    }
    EXPECT_EQ(job.writes, writes);
    // Four full blocks would be 262144 bytes, so the document's 204800 caps the last case.
    EXPECT_EQ(job.printed.size(), std::min<std::size_t>(writes * 64 * 1024, job.document.size()));
    EXPECT_EQ(job.finished, 0);
    EXPECT_EQ(job.impressionsCompleted, 0);
    JobRun again(job);
    // An empty optional does not equal false, so this also demands that the run is settled. The
    // later run answers false although the canceled one returned true to its callback.
    EXPECT_EQ(again.settled(), false);
  }
}

// PAPPL 1.3 may start a job twice: the second run sends nothing and ends as the first did.
TEST(JobRun, AJobStartedTwicePrintsOnceAndEndsAsItsFirstRunDid) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    FakeJob job;
    // The hex escape ends at '@', which is no hex digit, so the document is ESC @ followed by
    // "once".
    job.document = bytesOf("\x1b@once");
    job.finishFails = fails;
    {
      JobRun first(job);
      EXPECT_EQ(printRawJob(first), !fails);
    }
    const std::size_t printed = job.printed.size();
    const std::size_t messages = job.messages.size();
    {
      JobRun second(job);
      EXPECT_EQ(second.settled(), !fails);
      // Each way into a settled run gives the first run's result, whatever kind of document the
      // caller takes it for.
      EXPECT_EQ(printRawJob(second), !fails);
      EXPECT_EQ(printTextJob(second), !fails);
      EXPECT_EQ(second.startRaster(), !fails);
    }
    // The second run holds the device as well, even though it has nothing to send.
    EXPECT_EQ(job.holds, 2);
    EXPECT_EQ(job.printed.size(), printed);
    EXPECT_EQ(job.messages.size(), messages);
    EXPECT_EQ(job.impressionsCompleted, fails ? 0 : 1);
  }
}

// A page of raster: a block of black at a known place, read back by the interpreter.
struct Raster {
  // 300 pixels at one bit need 37.5 bytes, hence 38 bytes a line.
  RasterPage page{180, 180, 1, 300, 100, 38};
  std::vector<std::vector<std::uint8_t>> lines;
  // The lines are sized from the page, which works because page is declared first and so is
  // initialized first.
  Raster() : lines(page.height, std::vector<std::uint8_t>(page.bytesPerLine)) {
    for (int y = 10; y < 20; ++y) lines[y][10] = 0xFF;  // x 80..87 (a quarter inch in: 45)
  }
};

// Sends the same picture for each page and stops at the first step that refuses. It closes with
// endRaster, not finish, so that an unfinished page or a raster with no pages is caught as well.
bool printPages(JobRun& run, const Raster& raster, int pages) {
  if (!run.startRaster()) return false;
  for (int p = 0; p < pages; ++p) {
    if (!run.startPage(raster.page)) return false;
    for (const auto& line : raster.lines) {
      if (!run.addLine(line)) return false;
    }
    if (!run.endPage()) return false;
  }
  return run.endRaster();
}

TEST(JobRun, RasterPagesPrintAsBandsOfThePictureAndCountOnce) {
  FakeJob job;
  Raster raster;
  {
    JobRun run(job);
    EXPECT_TRUE(printPages(run, raster, 2));
  }
  // Comparing dots instead of bytes leaves the bands free to be cut in any way that puts the same
  // picture on paper.
  const testing::DotPages read =
      testing::readDots(job.printedText(), escp::kModel24Pin, {180, 180, 45});
  ASSERT_EQ(read.pages.size(), 2u) << testing::faultsOf(read);
  for (const testing::Dots& dots : read.pages) {
    testing::Dots expected;
    // Ten lines of eight dots make 80 dots a page. The sets must be equal, so a stray dot fails
    // the test as much as a missing one.
    for (int y = 10; y < 20; ++y) {
      for (int x = 80; x < 88; ++x) expected.insert({x, y});
    }
    EXPECT_EQ(dots, expected);
  }
  EXPECT_EQ(job.impressions, 2);
  EXPECT_EQ(job.impressionsCompleted, 2);
}

// Every way a raster lies about itself or ends early aborts the job at that step, with why,
// and sends nothing after it.
TEST(JobRun, MalformedRasterAbortsTheJobWithItsReason) {
  struct Case {
    const char* name;
    // The steps are chained with &&, so the first refusal ends the case. A false from an earlier
    // step would look the same here; it is the reason checked below that tells which step refused.
    bool (*run)(JobRun&, const Raster&);
    const char* reason;
  };
  const Case cases[] = {
      {"another resolution",
       [](JobRun& r, const Raster& raster) {
         // The raster is const and shared by the case's later calls, so each header case spoils
         // one field of a copy.
         RasterPage page = raster.page;
         page.xDpi = 300;
         return r.startRaster() && r.startPage(page);
       },
       "The raster is 300x180 dpi at 1 bits"},
      {"8 bits a pixel",
       [](JobRun& r, const Raster& raster) {
         RasterPage page = raster.page;
         page.bitsPerPixel = 8;
         return r.startRaster() && r.startPage(page);
       },
       "at 8 bits"},
      {"lines shorter than the width",
       [](JobRun& r, const Raster& raster) {
         RasterPage page = raster.page;
         // Ten bytes hold 80 of the 300 pixels.
         page.bytesPerLine = 10;
         return r.startRaster() && r.startPage(page);
       },
       "is not a page: 300x100 pixels in 10 bytes a line"},
      {"no lines",
       [](JobRun& r, const Raster& raster) {
         RasterPage page = raster.page;
         page.height = 0;
         return r.startRaster() && r.startPage(page);
       },
       "is not a page"},
      {"a short line",
       [](JobRun& r, const Raster& raster) {
         const std::vector<std::uint8_t> line(5);
         return r.startRaster() && r.startPage(raster.page) && r.addLine(line);
       },
       "Line 1 of page 1 is 5 of its 38 bytes"},
      {"a page ended early",
       [](JobRun& r, const Raster& raster) {
         return r.startRaster() && r.startPage(raster.page) && r.addLine(raster.lines[0]) &&
                r.endPage();
       },
       "The raster ends early: page 1 has 1 of its 100 lines"},
      {"the raster ended in a page",
       [](JobRun& r, const Raster& raster) {
         return r.startRaster() && r.startPage(raster.page) && r.addLine(raster.lines[0]) &&
                r.endRaster();
       },
       "The raster ends early: page 1 has 1 of its 100 lines"},
      {"no page", [](JobRun& r, const Raster&) { return r.startRaster() && r.endRaster(); },
       "The raster ends before its first page"},
      {"a line outside a page",
       [](JobRun& r, const Raster& raster) {
         return r.startRaster() && r.addLine(raster.lines[0]);
       },
       "outside any page"},
      {"a page inside a page",
       [](JobRun& r, const Raster& raster) {
         return r.startRaster() && r.startPage(raster.page) && r.startPage(raster.page);
       },
       "before the last one ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeJob job;
    const Raster raster;
    {
      JobRun run(job);
      EXPECT_FALSE(c.run(run, raster));
      // Taken after the abort: the calls that follow must each return false and leave this size as
      // it is.
      const std::size_t printed = job.printed.size();
      EXPECT_FALSE(run.addLine(raster.lines[0]));
      EXPECT_FALSE(run.endPage());
      EXPECT_FALSE(run.finish());
      EXPECT_EQ(job.printed.size(), printed);
    }
    EXPECT_NE(job.message().find(c.reason), std::string::npos) << job.message();
    EXPECT_EQ(job.abandoned, 1);
    EXPECT_EQ(job.finished, 0);
    EXPECT_EQ(job.impressionsCompleted, 0);
    EXPECT_EQ(JobRun(job).settled(), false);
  }
}

TEST(JobRun, TextPrintsInTheSetupAskedWithAFormFeedAPageOnceACopy) {
  FakeJob job;
  // The two bytes C3 A9 are one é in UTF-8, which comes out below as the single byte 82 of PC437.
  job.document = bytesOf("caf\xC3\xA9\n");
  job.jobOptions.copies = 2;
  job.jobOptions.vendor = [](std::string_view name) -> std::optional<std::string> {
    if (name == "escp-pitch") return "12";
    if (name == "escp-typeface") return "bogus";
    // No value means that the attribute keeps its default, and unlike the bogus typeface it is not
    // logged.
    return std::nullopt;
  };
  {
    JobRun run(job);
    EXPECT_TRUE(printTextJob(run));
  }
  // Only the pitch is set here, so the comparison also requires that TextSetup's initial values
  // agree with the attributes' defaults, Roman included, to which the bogus typeface falls back.
  TextSetup setup;
  setup.pitch = 12;
  std::string head = "\x1b@";
  const std::vector<std::uint8_t> entries = entryBytes(setupEntries(setup));
  head.append(entries.begin(), entries.end());
  const std::vector<std::uint8_t> length = pageLengthBytes({}, 6);
  head.append(length.begin(), length.end());
  // Character table 1 is selected last, after the reset, the setup and the page length. This order
  // is what the test pins down.
  head += "\x1bt\x01";
  // The line feed goes out as CR LF and the page ends with a form feed. Each copy repeats the
  // whole head, so it does not depend on the state the copy before it left.
  const std::string copy = head + "caf\x82\r\n\f";
  EXPECT_EQ(job.printedText(), copy + copy);
  EXPECT_EQ(job.impressionsCompleted, 2);
  EXPECT_EQ(job.logs, std::vector<std::string>{"Unsupported value of escp-typeface ignored."});
}

// A text in a table that lacks one of its characters: '?' in its place, said once in the log
// however many copies print.
TEST(JobRun, TextInAnotherTableSaysOnceWhatTheTableLacks) {
  FakeJob job;
  job.document = bytesOf("line one\n2 \xE2\x82\xAC\n");  // the euro sign, which PC850 lacks
  job.jobOptions.copies = 2;
  job.jobOptions.vendor = [](std::string_view name) -> std::optional<std::string> {
    if (name == "escp-code-page") return "pc850";
    return std::nullopt;
  };
  {
    JobRun run(job);
    EXPECT_TRUE(printTextJob(run));
  }
  // The three bytes of the euro sign become one '?', not three, and are counted as one character
  // in the log.
  EXPECT_NE(job.printedText().find("2 ?\r\n"), std::string::npos);
  EXPECT_EQ(job.logs, std::vector<std::string>{"1 character not in the printer's PC850 table "
                                               "printed as '?', the first on line 2."});
}

TEST(JobRun, AnUntypedDocumentIsTextOnlyWhenItIsTextToItsLastByte) {
  for (const bool text : {true, false}) {
    SCOPED_TRACE(text);
    FakeJob job;
    // The first two bytes read as text and only the later ESC and NUL tell otherwise, so a
    // decision made on the beginning alone would be wrong.
    job.document = text ? bytesOf("a line\n") : std::vector<std::uint8_t>{'a', '\n', 0x1b, 0x40, 0};
    {
      JobRun run(job);
      EXPECT_TRUE(printUntypedJob(run));
    }
    if (text) {
      EXPECT_TRUE(job.printedText().starts_with("\x1b@")) << job.printedText();
      EXPECT_TRUE(job.printedText().ends_with("a line\r\n\f")) << job.printedText();
    } else {
      // Unchanged to the byte: the line feed gains no carriage return, and no setup or form feed
      // is added.
      EXPECT_EQ(job.printed, job.document);
    }
  }
}

}  // namespace
}  // namespace quill::printer_app
