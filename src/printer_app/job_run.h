// One job's run on its printer, for every document filter and print callback of this
// application: the hold on the device (cancel heard while it waits), the bytes on their way, the
// two ways a page is printed (bit-image bands, text mode), and the outcome. A job is completed
// only when the device took every byte; a device that fails aborts it with the reason and how
// far it got, and a document that ends early or lies about itself aborts it with that reason.
// Written on JobSeam (pappl_seam.h), so that it runs on PAPPL or on the tests' fake alike.
//
// A document filter of PAPPL's (papplSystemAddMIMEFilter to the driver's format) runs a job so:
//   PapplJob seam(job, device, nullptr);  // the job's own options
//   JobRun run(seam);                     // waits for the device
//   if (run.settled()) return *run.settled();
//   ... run.startRaster(), then startPage / addLine / endPage for each page, or startText /
//   addText / endText for each copy, or write(); run.abort(reason) on a document in doubt ...
//   return run.finish();                  // or endRaster() after raster pages
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "printer/printer_text.h"
#include "printer_app/bit_image_bands.h"
#include "printer_app/escp_models.h"
#include "printer_app/job_setup.h"
#include "printer_app/pappl_seam.h"
#include "printer_app/text_layout.h"

namespace quill::printer_app {

// A page of 1-bit raster as its header describes it.
struct RasterPage {
  int xDpi = 0;
  int yDpi = 0;
  int bitsPerPixel = 0;
  unsigned width = 0;   // pixels a line
  unsigned height = 0;  // lines
  unsigned bytesPerLine = 0;
};

class JobRun {
 public:
  // Holds the job's device, waiting while another job holds it.
  explicit JobRun(JobSeam& job);
  // Records the outcome in the job, still holding the device: a run broken off before its
  // end counts as not printed, and bytes the device has not taken are dropped.
  ~JobRun();
  JobRun(const JobRun&) = delete;
  JobRun& operator=(const JobRun&) = delete;

  // Set when another run of PAPPL's processing of this job printed it already, or failed to:
  // this one then sends nothing and ends the same way (pappl_faults.h).
  std::optional<bool> settled() const { return settled_; }
  // Whether the device is the run's; not when a cancel or the server's stop gave up the wait
  // (the run is settled then, canceled or failed as a write would leave it).
  bool held() const { return held_; }
  JobSeam& job() { return job_; }
  const EscpModel& model() const { return model_; }

  // Sends the bytes; false once the job has failed, was canceled or aborted.
  bool write(std::span<const std::uint8_t> bytes);
  // Ends the job for `reason`, said in its job-state-message and log: nothing more is sent and
  // the device drops what it has not taken. False, for the callback to return.
  bool abort(const std::string& reason);
  // The job's end on the device: true when it took every byte. A job canceled meanwhile is
  // PAPPL's to settle (true, nothing more sent).
  bool finish();

  // What the printer took of this job so far: the one place a job's progress is known.
  std::uint64_t bytesTaken() const;
  // The job's whole size, where it is known beforehand (a raw job), for its messages.
  void setTotal(std::uint64_t total) { total_ = total; }
  // Pages printed whole so far, counted once whatever the document's kind, and reported as the
  // job's impressions when it completes. A raw job's are counted by its caller (a page a copy).
  int pagesDone() const { return pagesDone_; }
  void countPages(int pages) { pagesDone_ += pages; }

  // Raster, in bit-image bands: startRaster, then for each page startPage, its lines, endPage;
  // then finish. Each step false (the job aborted with why) on a page the printer cannot print,
  // a line short of the header's width, or a page that ends before its last line.
  bool startRaster();
  bool startPage(const RasterPage& page);
  bool addLine(std::span<const std::uint8_t> line);
  bool endPage();
  // The raster's end: a page started and never ended, or no page at all, aborts the job.
  bool endRaster();

  // Text mode, once for each copy: startText with the job's setup, the UTF-8 text in blocks of
  // any size, endText. The pages are counted for the job's impressions.
  bool startText(const TextSetup& setup);
  bool addText(std::span<const std::uint8_t> utf8);
  bool endText();

 private:
  bool stopped() const;
  bool drain();
  // The device's write or finish failed, or the job's cancel ended it; false.
  bool broken();
  bool failed();

  JobSeam& job_;
  const EscpModel& model_;
  std::unique_ptr<JobDevice> device_;
  bool held_;  // the device is the run's: its wait was not given up
  std::optional<bool> settled_;
  std::optional<std::uint64_t> total_;
  bool failed_ = false;
  bool canceled_ = false;
  bool aborted_ = false;
  bool ok_ = false;
  std::vector<std::uint8_t> pending_;
  int pagesDone_ = 0;

  std::optional<BandWriter> bands_;
  RasterPage page_;
  unsigned lines_ = 0;
  bool rasterStarted_ = false;

  std::optional<PrinterText> text_;
  code_pages::CodePage textPage_ = code_pages::CodePage::Pc437;
  int textCopies_ = 0;
  std::optional<TextLayout> layout_;
  std::vector<std::uint8_t> converted_;
};

// Ends a job before any run of it began (its document unreadable, an image past the limits):
// the reason in its job-state-message and log. False, for the filter to return.
bool refuseJob(JobSeam& job, const std::string& reason);

// The setup a text job asks for (its vendor attributes and print quality), its values outside
// their attributes' logged as ignored.
TextSetup textSetupOf(JobSeam& job);

}  // namespace quill::printer_app
