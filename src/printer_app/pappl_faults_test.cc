#include "printer_app/pappl_faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/files.h"
#include "support/scratch_dir.h"

namespace quill::printer_app {
namespace {

// ---- The server: its state across a stop ---------------------------------------------------

// A job left processing (5) or processing-stopped (6) is aborted (8) at the time of the start;
// every other line, and every other field of its line, stays as written, a name that looks like
// a field included.
TEST(StateMending, AJobLeftProcessingIsAbortedAndNothingElseChanges) {
  const std::string text =
      "DefaultPrinterID 1\n"
      "<Printer driver=\"escp24\" id=\"1\" name=\"p1\" uri=\"output:p1\">\n"
      "NextJobId 4\n"
      "Job created=\"10\" id=\"3\" name=\"a\\\" state=\\\"5\" state=\"3\" username=\"u\"\n"
      "Job created=\"10\" filename=\"/s/p00001j000000002-x.prn\" id=\"2\" processing=\"11\" "
      "state=\"5\" username=\"u\"\n"
      "Job completed=\"9\" created=\"8\" id=\"1\" state=\"9\" username=\"u\"\n"
      "</Printer>\n"
      "<Printer driver=\"escp9\" id=\"7\" name=\"p7\" uri=\"output:p7\">\n"
      "Job completed=\"12\" created=\"10\" id=\"5\" processing=\"11\" state=\"6\"\n"
      "</Printer>";
  std::vector<StoppedJob> stopped;
  const std::string mended = mendStateText(text, 99, stopped);
  EXPECT_EQ(stopped, (std::vector<StoppedJob>{{1, 2}, {7, 5}}));
  std::string expected = text;
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("Job created=\"10\" filename", "Job completed=\"99\" created=\"10\" filename");
  replace("processing=\"11\" state=\"5\"", "processing=\"11\" state=\"8\"");
  replace("Job completed=\"12\" created=\"10\" id=\"5\" processing=\"11\" state=\"6\"",
          "Job completed=\"99\" created=\"10\" id=\"5\" processing=\"11\" state=\"8\"");
  EXPECT_EQ(mended, expected);

  std::vector<StoppedJob> none;
  EXPECT_EQ(mendStateText(mended, 100, none), mended);
  EXPECT_TRUE(none.empty());
}

// What PAPPL adds again when it loads a job leaves its attribute file; the job's own options
// stay, and a file read a second time is left as it is.
TEST(StateMending, AJobsAttributeFileLosesWhatPapplAddsAgain) {
  testing::ScratchDir dir;
  const std::string file = dir.file("p00001j000000002-x.ipp");
  ipp_t* ipp = ippNew();
  ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, "report");
  ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_KEYWORD, "escp-typeface", nullptr, "courier");
  ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 2);
  ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_URI, "job-uuid", nullptr, "urn:uuid:1");
  ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 2);
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(ippWriteFile(out, ipp), IPP_STATE_DATA);
  ::close(out);
  ippDelete(ipp);

  ASSERT_TRUE(stripReaddedAttributes(file));
  const std::string once = testing::readFile(file);
  ASSERT_TRUE(stripReaddedAttributes(file));
  EXPECT_EQ(testing::readFile(file), once);

  ipp = ippNew();
  const int in = ::open(file.c_str(), O_RDONLY);
  ASSERT_EQ(ippReadFile(in, ipp), IPP_STATE_DATA);
  ::close(in);
  EXPECT_EQ(ippFindAttribute(ipp, "job-name", IPP_TAG_ZERO), nullptr);
  EXPECT_EQ(ippFindAttribute(ipp, "job-id", IPP_TAG_ZERO), nullptr);
  EXPECT_EQ(ippFindAttribute(ipp, "job-uuid", IPP_TAG_ZERO), nullptr);
  EXPECT_STREQ(ippGetString(ippFindAttribute(ipp, "escp-typeface", IPP_TAG_KEYWORD), 0, nullptr),
               "courier");
  EXPECT_EQ(ippGetInteger(ippFindAttribute(ipp, "copies", IPP_TAG_INTEGER), 0), 2);
  ippDelete(ipp);
}

}  // namespace
}  // namespace quill::printer_app
