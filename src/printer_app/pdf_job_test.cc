/*
 * Runs printPdfJob against a fake job that records the bytes sent, the log lines, the page count
 * and the message. The bytes are then searched for text and band commands, or turned back into
 * dots a page, to show what would be on the paper. Each JobRun lives in a block of its own, so
 * that it is gone before the job's record is read.
 */
#include "printer_app/pdf_job.h"

#include <gtest/gtest.h>

#include <string>

#include "escp/model.h"
#include "support/escp_dots.h"
#include "support/fake_job_seam.h"
#include "support/scratch_dir.h"
#include "support/test_pdfs.h"

namespace quill::printer_app {
namespace {

using testing::FakeJob;

// Two pages: Courier text on a grid, then a black square an inch from the top left corner.
std::string textThenPicture(const testing::ScratchDir& dir) {
  const std::string pdf = dir.file("two.pdf");
  testing::writeGhostscriptPdf(
      pdf, testing::courierPage({"first line", "second line"}) +
               "<< /PageSize [612 792] >> setpagedevice 72 648 72 72 rectfill showpage\n");
  return pdf;
}

// Matches a part of a single log line; text spread over two lines is not found.
bool logged(const FakeJob& job, const std::string& text) {
  for (const std::string& line : job.logs) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(PdfJob, PrintsTextPagesAsTextAndOthersAsBandsOnceACopy) {
  testing::ScratchDir dir;
  FakeJob job;
  job.jobOptions.copies = 2;
  {
    JobRun run(job);
    EXPECT_TRUE(printPdfJob(run, textThenPicture(dir)));
  }
  const std::string printed = job.printedText();
  // Text, bands, text, bands: each copy from the printer's reset.
  const std::size_t firstBand = printed.find("\x1B*");
  // Needed before the substr below: with npos it would take the whole output, and the order of
  // text and bands would go unchecked.
  ASSERT_NE(firstBand, std::string::npos);
  EXPECT_NE(printed.substr(0, firstBand).find("first line\r\nsecond line\r\f"), std::string::npos);
  // Searched from the first band on, so that a match can only be the second copy's text.
  const std::size_t secondCopy = printed.find("first line", firstBand);
  ASSERT_NE(secondCopy, std::string::npos);
  EXPECT_NE(printed.find("\x1B*", secondCopy), std::string::npos);
  const testing::DotPages dots = testing::readDots(printed, escp::kModel24Pin);
  EXPECT_EQ(dots.pages.size(), 4u);
  // The square's side is 72 points, 180 dots at 180 dpi. Its top is at 648 + 72 = 720, which is 72
  // points below the page's 792, so its first dot is 180 across and 180 down.
  EXPECT_EQ(dots.pages[1].size(), 180u * 180u);
  EXPECT_EQ(*dots.pages[1].begin(), std::make_pair(180, 180));
  EXPECT_EQ(job.impressions, 4);
  EXPECT_EQ(job.finished, 1);
  EXPECT_TRUE(logged(job, "Page 1: text mode, text at 10 cpi, 6 lines per inch, 2 lines."));
  EXPECT_TRUE(logged(job, "Page 2: graphics, because it has drawn shapes."));
  // Holds as neither page is made to fit the paper, which would log a line of its own.
  EXPECT_EQ(job.logs.size(), 2u) << "each page said once, not once a copy";
}

// Two pages of graphics in a row are drawn at once: they print in their order all the same,
// and a failure of either aborts the job with its reason.
TEST(PdfJob, PagesOfGraphicsDrawnAtOncePrintInTheirOrder) {
  testing::ScratchDir dir;
  const std::string pdf = dir.file("squares.pdf");
  std::string postscript;
  // Each square stands an inch further right than the last, so its place tells which page it came
  // from. Pages 1 and 2 are drawn as a pair; page 3, with none after it, is drawn alone.
  for (int i = 0; i < 3; ++i) {
    postscript += "<< /PageSize [612 792] >> setpagedevice " + std::to_string(72 + 72 * i) +
                  " 648 72 72 rectfill showpage\n";
  }
  testing::writeGhostscriptPdf(pdf, postscript);
  FakeJob job;
  {
    JobRun run(job);
    EXPECT_TRUE(printPdfJob(run, pdf));
  }
  const testing::DotPages dots = testing::readDots(job.printedText(), escp::kModel24Pin);
  ASSERT_EQ(dots.pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dots.pages[i].size(), 180u * 180u) << i;
    EXPECT_EQ(*dots.pages[i].begin(), std::make_pair(180 + 180 * i, 180)) << i;
  }
  EXPECT_EQ(job.impressions, 3);
  FakeJob tooLarge;
  {
    JobRun run(tooLarge);
    // Both pages of the pair are too large, at about 3 million pixels each. Page 1 is handled
    // first and aborts the job before its raster starts, so its reason is the one kept and nothing
    // is sent.
    EXPECT_FALSE(printPdfJob(run, pdf, {}, PdfLimits{.mostPixels = 100000}));
  }
  EXPECT_NE(tooLarge.message().find("Page 1 is 8.5 x 11.0 in, too large to draw"),
            std::string::npos)
      << tooLarge.message();
  EXPECT_TRUE(tooLarge.printed.empty());
}

TEST(PdfJob, APageRangePrintsItsPagesAlone) {
  testing::ScratchDir dir;
  FakeJob job;
  {
    JobRun run(job);
    // With first and last both 2, the loop starts at the picture and has no next page to pair it
    // with.
    EXPECT_TRUE(printPdfJob(run, textThenPicture(dir), PageRange{2, 2}));
  }
  EXPECT_EQ(job.printedText().find("first line"), std::string::npos);
  EXPECT_EQ(testing::readDots(job.printedText(), escp::kModel24Pin).pages.size(), 1u);
  EXPECT_EQ(job.impressions, 1);
}

TEST(PdfJob, ADocumentItCannotPrintAbortsWithNothingSentAndACancelStopsIt) {
  testing::ScratchDir dir;
  {
    FakeJob job;
    {
      JobRun run(job);
      EXPECT_FALSE(printPdfJob(run, dir.file("missing.pdf")));
    }
    EXPECT_EQ(job.message(), "The PDF's file cannot be opened");
    EXPECT_TRUE(job.printed.empty());
    EXPECT_EQ(job.abandoned, 1);
  }
  {
    FakeJob job;
    {
      JobRun run(job);
      // Page 1 is text, which the bound on pixels does not touch, so it is printed before page 2
      // fails. That is why only the message and the finish are checked here.
      EXPECT_FALSE(printPdfJob(run, textThenPicture(dir), {}, PdfLimits{.mostPixels = 100000}));
    }
    EXPECT_NE(job.message().find("Page 2 is 8.5 x 11.0 in, too large to draw"), std::string::npos)
        << job.message();
    EXPECT_EQ(job.finished, 0);
  }
  {
    // Canceled once the first page is at the printer: PAPPL settles a canceled job, and no
    // more is sent.
    FakeJob job;
    job.cancelAfterWrites = 1;
    {
      JobRun run(job);
      // A cancel is no failure of the run: the loop sees it before page 2 is printed and ends
      // through finish(), which gives true here.
      EXPECT_TRUE(printPdfJob(run, textThenPicture(dir)));
    }
    EXPECT_EQ(job.printedText().find("\x1B*"), std::string::npos);
    EXPECT_EQ(job.finished, 0);
  }
}

}  // namespace
}  // namespace quill::printer_app
