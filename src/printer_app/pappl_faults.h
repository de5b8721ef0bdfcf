// The workarounds for PAPPL 1.3's faults (Debian's 1.3.1), each with the fault it answers, so
// that a PAPPL that mends one leaves one place to change.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::printer_app {

// ---- The server: its state across a stop, its end ------------------------------------------

// A job the state file left processing: the server stopped while it printed.
struct StoppedJob {
  int printerId = 0;
  int jobId = 0;
  bool operator==(const StoppedJob&) const = default;
};

// PAPPL 1.3 loads a job its state file left processing (the server killed while it printed) as
// processing for good: nothing runs it, cancelling it does nothing, and the server's end waits
// a minute for it. The text of a state file with each such job aborted at `now`, and which they
// were (`stopped`). Pure.
std::string mendStateText(std::string_view text, std::time_t now, std::vector<StoppedJob>& stopped);

// PAPPL 1.3 keeps a job's attributes in the spool (FILE.ipp) with its name, owner, id, URIs
// and UUID among them, and adds those again when it loads the job, so that every job of an
// earlier run came back with them twice. Takes them out of the file, which keeps the rest.
bool stripReaddedAttributes(const std::string& ippFile);

// Readies the spool's state for papplSystemLoadState as above: the state file and every job's
// attribute file in `spool`. The jobs it found stopped.
std::vector<StoppedJob> mendStateBeforeLoad(const std::string& spool, const std::string& stateFile);

// Once the state is loaded: each stopped job's message says why it ended and how many bytes
// had reached the printer (its ledger in `spool`, job_ledger.h).
void sayWhyStopped(pappl_system_t* system, const std::vector<StoppedJob>& stopped,
                   const std::string& spool);

// The save callback (papplSystemSetSaveCallback; `data` is the state file's path, a string
// that outlives the system): the state is written into a new file that replaces the old once
// whole, so that a crash mid-save leaves the last state; in place only when that fails.
// PAPPL 1.3 saves on its main loop while requests look their printers up on threads of their
// own, both walking the one list of printers with its one cursor, so that a request can miss a
// printer that is there ("not found"). That race is not mended: a save from a copy of the
// process (fork) kept off the cursor, but a copy made while another thread held a lock (the
// allocator's, PAPPL's own) waited on it for ever, holding the server's connections open.
bool saveStateWhole(pappl_system_t* system, void* data);

// What the server's watch needs: the state file, the domain socket.
struct ServerWatch {
  std::string stateFile;
  std::string socketFile;
};

// Watches the running server from its main loop (a timer of one second):
// - PAPPL 1.3 starts a printer's pending jobs only when another job arrives or ends: those a
//   restart loaded wait for it. Each printer that is not paused is resumed once at the start.
// - PAPPL 1.3's end (SIGTERM, SIGINT, the Shutdown-System request) waits a minute for every job
//   that is not over, a pending job of a paused printer or one its printer never takes
//   included, and keeps it processing in the state. The server ends itself instead: the job
//   printing is cancelled and given its time to end, the state (its pending jobs with it) is
//   saved, and the server leaves within a few seconds.
// - PAPPL 1.3 keeps every job that has ended, beyond the printer's MaxCompletedJobs, for as long
//   as it runs: its memory, its state file and the time of each save of it grew with each job.
//   The history is cleaned each second.
// `watch` outlives the system.
void watchServer(pappl_system_t* system, const ServerWatch& watch);

// Takes SIGTERM and SIGINT from PAPPL for the watch above: called by the server before PAPPL
// starts, in its only thread.
void catchStopSignals();

// PAPPL 1.3 creates a job whatever its document-format (a PDF, any string), to abort it at its
// start with no reason, takes escp- values outside their -supported without a word, and any
// printer name (a '/', "..", control characters). The one call of ours that every such request
// passes before PAPPL acts on it is the authorization callback, which calls this first: a
// document format the printer does not advertise is refused (Print-Job, Validate-Job,
// Create-Job, Send-Document: client-error-document-format-not-supported), and so are escp-
// values with ipp-attribute-fidelity (client-error-attributes-or-values-not-supported, in the
// unsupported-attributes group), which are taken out of the request otherwise; a printer's name
// outside IPP's name syntax is refused at Create-Printer. True when the request has been answered
// here: the callback then returns HTTP_STATUS_ERROR, which PAPPL takes as an answer sent.
// A document larger than `maxJobSize` (its Content-Length, or the job-k-octets the client
// states) is refused there too, with client-error-request-entity-too-large and the connection
// closed, unread.
bool answeredJobRequest(pappl_client_t* client);
void setMaxJobSize(std::uint64_t maxJobSize);

// PAPPL 1.3 gives a printer added while the server runs a printer-id of 0 in its attributes
// (its true one from the next start on), and its delete and default sub-commands name the
// printer by that id: both failed ("Unable to get information for printer: successful-ok")
// until a restart. They are done here instead, with the id the system's own list of printers
// gives (system-configured-printers), on the server's domain socket `socketFile`. Nothing is
// done, for PAPPL to do it, when the sub-command is another or names no printer, or when no
// server answers (the one PAPPL then starts loads its printers with their true ids). The exit
// status otherwise, with why on standard error.
std::optional<int> runByPrinterId(const std::string& baseName, const std::string& subCommand,
                                  const std::optional<std::string>& printer,
                                  const std::string& socketFile);

class JobSeam;

// ---- A job's run ------------------------------------------------------------------------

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
// other job holds the device of its URI, asking `canceled` (when given) every 100 ms meanwhile:
// once it answers true the wait is given up, the turn not held; ended, a held turn lets the
// next one go. The turn owns both the device's lock and the share of it that keeps the lock
// alive, so that the order in which its holder declares its members does not matter.
class DeviceTurn {
 public:
  DeviceTurn(const std::string& uri, const std::function<bool()>& canceled);
  ~DeviceTurn();
  DeviceTurn(const DeviceTurn&) = delete;
  DeviceTurn& operator=(const DeviceTurn&) = delete;
  bool held() const { return held_; }

 private:
  std::shared_ptr<std::timed_mutex> turn_;
  bool held_ = false;
};

// PAPPL 1.3 looks a vendor attribute's printer default up among the job's own attributes, where
// it never is: a printer's defaults (set over IPP, on the web page, or loaded from the state
// file) are read from its driver attributes instead. Nothing when the printer has none.
std::optional<std::string> vendorDefault(pappl_printer_t* printer, std::string_view name);

// ---- The options sub-command ---------------------------------------------------------------

// PAPPL 1.3's `options` sub-command lists the standard attributes alone and never a driver's
// vendor attributes (PAPPL 1.4 lists them), so that `options -d PRINTER` says nothing of the
// escp-* options. Once papplMainloop has run `options` (started the server when none ran,
// found the printer), this lists them from the same printer, with their labels and the
// printer's defaults: `printer` (-d; PAPPL's default printer when none), on the server's domain
// socket `socketFile`, or the printer at `printerUri` (-u). The sub-command's exit status: 0, or
// 1 with why on standard error.
int listVendorOptions(const std::string& baseName, const std::optional<std::string>& printer,
                      const std::optional<std::string>& printerUri, const std::string& socketFile);

// ---- Localisation ------------------------------------------------------------------------

// PAPPL 1.3 adds printer-strings-languages-supported to the printer's own attributes at every
// Get-Printer-Attributes while a strings file is one of its resources, so that each answer
// holds the attribute once more than the last, which IPP forbids (ipptool's conformance tests
// fail from the second request on). The strings are added, which gives PAPPL's localisation of
// `language` their pairs, and the file is taken away again at once: the web pages keep the
// words, and IPP clients are pointed to no strings file. `path` and `data` stay valid for as
// long as the system runs.
void addLocalisation(pappl_system_t* system, const char* path, const char* language,
                     const char* data);

}  // namespace quill::printer_app
