// What a job's run needs of PAPPL, behind an interface of ours: the job's options and state, its
// document, the printer's reasons, logging and the hold on the device. PapplJob is the real one
// on PAPPL 1.3; the tests run jobs on a fake (tests/support/fake_job_seam.h), so that every
// outcome, cancel and malformed document is a unit test that needs no server.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "printer_app/device_sink.h"
#include "printer_app/job_ledger.h"
#include "printer_app/job_setup.h"
#include "printer_app/pappl_faults.h"
#include "printer_app/result.h"

namespace quill::printer_app {

// What the job asks for, as PAPPL's print options and the printer's defaults give it.
struct JobOptions {
  int copies = 1;
  PaperSize paper;
  int leftMargin = 635;  // hundredths of a millimetre, where the head's first column stands
  bool draft = false;    // print-quality=draft
  // orientation-requested's keyword when it is other than portrait (text prints portrait).
  std::string orientation;
  // A vendor attribute's value: the job's own, else the printer's default.
  AttributeLookup vendor = [](std::string_view) { return std::nullopt; };
};

// The job's document from its first byte.
class JobDocument {
 public:
  virtual ~JobDocument() = default;
  // Reads up to `into.size()` bytes: how many, 0 at the end.
  virtual Result<std::size_t> read(std::span<std::uint8_t> into) = 0;
  // Back to the first byte (for the next copy).
  virtual Status rewind() = 0;
  // The document's size in bytes, where it is known.
  virtual std::optional<std::uint64_t> size() const = 0;
};

// One job's hold on its device (DeviceJob on PAPPL): the device is the job's from its making
// until its end; see device_schemes.h for what each call does.
class JobDevice {
 public:
  virtual ~JobDevice() = default;
  virtual void setCancelCheck(std::function<bool()> canceled) = 0;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  virtual bool finish() = 0;
  virtual void abandon() = 0;
  virtual const DeviceProgress& progress() const = 0;
};

enum class LogLevel { Info, Warn, Error };

class JobSeam {
 public:
  virtual ~JobSeam() = default;

  virtual int id() const = 0;
  virtual std::string name() const = 0;        // job-name
  virtual std::string driverName() const = 0;  // the printer's driver ("escp24")
  virtual const JobOptions& options() = 0;
  virtual bool isCanceled() const = 0;
  // The server is stopping: a job still printing is given up as its cancel would be, where
  // PAPPL would wait for the device.
  virtual bool serverStopping() const = 0;

  // The job's data pointer, which PAPPL leaves to the driver (see pappl_faults.h for its use).
  virtual void* data() const = 0;
  virtual void setData(void* data) = 0;

  // The job's document, or why it cannot be read.
  virtual Result<std::unique_ptr<JobDocument>> openDocument() = 0;

  virtual void setMessage(const std::string& message) = 0;  // job-state-message
  virtual void log(LogLevel level, const std::string& message) = 0;
  virtual void setImpressions(int impressions) = 0;           // job-impressions
  virtual void addImpressionsCompleted(int impressions) = 0;  // job-impressions-completed
  virtual void setPrinterReasons(pappl_preason_t add, pappl_preason_t remove) = 0;
  // What the device has taken of the job so far, after each write and, `whole`, at its
  // successful end; and before each write, what it will have been given once the write is
  // done: the one place a job's progress is known, for a record that outlives the server (its
  // recovery after a crash says how far the job had got).
  virtual void recordSent(std::uint64_t taken, bool whole) = 0;
  virtual void recordOffered(std::uint64_t upTo) = 0;

  // Holds the printer's device for this job, waiting while another job holds it; `fileName`
  // names the job's file on a device that keeps one a job, `pins` the head a preview reads as.
  virtual std::unique_ptr<JobDevice> holdDevice(const std::string& fileName, int pins) = 0;
};

// The seam on PAPPL 1.3 for one call of a print callback or filter.
class PapplJob : public JobSeam {
 public:
  // `options`: those PAPPL passed to the callback, or nullptr for the job's own (a filter's);
  // `path`: which of PAPPL's ways of printing calls it, for what PAPPL counts itself.
  PapplJob(pappl_job_t* job, pappl_device_t* device, pappl_pr_options_t* options,
           PapplPath path = PapplPath::Filter);
  ~PapplJob() override;

  int id() const override;
  std::string name() const override;
  std::string driverName() const override;
  const JobOptions& options() override;
  bool isCanceled() const override;
  bool serverStopping() const override;
  void* data() const override;
  void setData(void* data) override;
  Result<std::unique_ptr<JobDocument>> openDocument() override;
  void setMessage(const std::string& message) override;
  void log(LogLevel level, const std::string& message) override;
  void setImpressions(int impressions) override;
  void addImpressionsCompleted(int impressions) override;
  void setPrinterReasons(pappl_preason_t add, pappl_preason_t remove) override;
  void recordSent(std::uint64_t taken, bool whole) override;
  void recordOffered(std::uint64_t upTo) override;
  std::unique_ptr<JobDevice> holdDevice(const std::string& fileName, int pins) override;

  pappl_job_t* job() const { return job_; }
  pappl_device_t* device() const { return device_; }
  // PAPPL's print options of the job (made for a filter on first use).
  pappl_pr_options_t* printOptions();

 private:
  pappl_job_t* job_;
  pappl_device_t* device_;
  pappl_pr_options_t* given_;
  PapplPath path_;
  pappl_pr_options_t* made_ = nullptr;
  std::optional<JobOptions> options_;
  std::optional<JobLedger> ledger_;  // made at the first bytes sent
  JobLedger& ledger();
};

}  // namespace quill::printer_app
