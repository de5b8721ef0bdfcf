// PAPPL 1.3.1's faults, as Debian ships it, and how this application works around each: every
// workaround of the program stands here, with the fault it answers, so that a PAPPL that mends
// one leaves one place to change.
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quill::printer_app {

class JobSeam;

// ---- A job's run ----

// PAPPL 1.3 may start one job twice: two checks for work at once each start a run of the first
// pending job, the second perhaps after the first has ended and removed the job's file. The
// job's data pointer, which PAPPL leaves to the driver, records how the first run on the device
// ended; it is set while that run holds the device and read by any later run once it holds the
// device in turn, which then sends nothing and ends the same way. The pointer lives and dies
// with the job, so that a job of a printer made again, numbered from 1 again, is one of its own.
std::optional<bool> settledOutcome(const JobSeam& job);
void settleOutcome(JobSeam& job, bool printed);
// Between PAPPL's raster callbacks the data pointer holds the run in progress instead: that
// run, or nullptr where it holds none or an outcome.
void* runInProgress(const JobSeam& job);

// PAPPL 1.3 counts completed impressions itself on two of its paths: one for each page it hands
// to the raster callbacks, and one for the document it hands to the print-file callback,
// whatever its copies; a filter's it leaves to the filter. Counted on top of that, a job's
// impressions came out twice (and so in CUPS). The pages a run has yet to add of those it
// printed, by the path PAPPL ran it on:
enum class PapplPath { Filter, PrintFile, Raster };
int impressionsLeftToAdd(PapplPath path, int pages);

// PAPPL 1.3's own decoding of PNG loops without end on a PNG that ends early ("PNG: Read Error"
// logged as fast as it can be written, the job beyond cancel, the printer's later jobs waiting
// for ever), decodes one of any size it is sent, and prints 1- and 2-bit grey as solid black.
// image/png and image/jpeg therefore go to filters of ours (addImageFilters, image_document.h),
// registered to the driver's own format: PAPPL takes those before its own decoding.

// PAPPL 1.3 reads a PWG or Apple raster from the client's connection as it comes, to the raster
// callbacks, whatever filter is registered for it. Sent chunked (as CUPS and ipptool send) and
// ending early, it is waited on until the client gives up (60 s for CUPS), no callback called
// meanwhile; then the page is ended short, and the run aborts the job for it (JobRun::endPage),
// where it used to count as printed. A raster whose length the client said ends at once. A
// header cut short PAPPL aborts itself, without a reason of ours.

// PAPPL 1.3 may run two jobs of one printer at once, when clients send at the same moment, and
// both would write into one stream: a device's jobs take turns. Made, a turn waits until no
// other job holds the device of its URI; ended, it lets the next one go. The turn owns both the
// device's lock and the share of it that keeps the lock alive, so that the order in which
// its holder declares its members does not matter.
class DeviceTurn {
 public:
  explicit DeviceTurn(const std::string& uri);
  ~DeviceTurn();
  DeviceTurn(const DeviceTurn&) = delete;
  DeviceTurn& operator=(const DeviceTurn&) = delete;

 private:
  std::shared_ptr<std::mutex> turn_;
};

// PAPPL 1.3 looks a vendor attribute's printer default up among the job's own attributes, where
// it never is: a printer's defaults (set over IPP, on the web page, or loaded from the state
// file) are read from its driver attributes instead. Nothing when the printer has none.
std::optional<std::string> vendorDefault(pappl_printer_t* printer, std::string_view name);

}  // namespace quill::printer_app
