// A job of the printer application without PAPPL (printer_app/pappl_seam.h): its document in
// memory, everything it says recorded, and a device that keeps every byte it takes and fails,
// or has the job canceled, at a chosen write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "printer_app/pappl_seam.h"

namespace quill::testing {

// Plays a whole print job in memory: the code under test reads the document, reports its progress
// and writes to a device, and what it reports and writes lands in public fields for the test to
// check. Document and Device refer back to the job instead of copying it, so the job must outlive
// them, and a setting changed midway counts from their next call. The bytes printed and the write
// count belong to the job and run on from one held device to the next, while the failed, canceled
// and done states belong to a single device.
class FakeJob : public printer_app::JobSeam {
 public:
  // What the job is.
  std::vector<std::uint8_t> document;
  bool documentMissing = false;
  std::optional<std::size_t> readFailsAt;  // the document's read fails past this byte
  printer_app::JobOptions jobOptions;
  std::string driver = "escp24";
  bool canceled = false;
  bool stopping = false;  // the server's stop

  // What its device does.
  std::optional<int> cancelAfterWrites;  // the job is canceled once the device took these
  std::optional<int> failAtWrite;        // this write (from 0) fails, taking half its bytes
  bool finishFails = false;
  unsigned failConditions = 1u << 4;  // paper out
  std::string failReason = "No space left on device";

  // What happened.
  std::vector<std::uint8_t> printed;  // the bytes the device took, over every hold
  int writes = 0;
  int holds = 0;
  int abandoned = 0;
  int finished = 0;
  std::vector<std::string> messages, logs;
  int impressions = 0, impressionsCompleted = 0;
  pappl_preason_t reasonsAdded = PAPPL_PREASON_NONE, reasonsRemoved = PAPPL_PREASON_NONE;
  void* dataPointer = nullptr;
  std::vector<std::pair<std::uint64_t, bool>> sent;  // recordSent's calls
  std::vector<std::uint64_t> offered;                // recordOffered's calls
  std::vector<std::size_t> printedThen;              // the bytes printed at each of them

  std::string message() const { return messages.empty() ? "" : messages.back(); }
  std::string printedText() const { return {printed.begin(), printed.end()}; }

  int id() const override { return 42; }
  std::string name() const override { return "report"; }
  std::string driverName() const override { return driver; }
  const printer_app::JobOptions& options() override { return jobOptions; }
  bool isCanceled() const override { return canceled; }
  bool serverStopping() const override { return stopping; }
  void* data() const override { return dataPointer; }
  void setData(void* data) override { dataPointer = data; }
  printer_app::Result<std::unique_ptr<printer_app::JobDocument>> openDocument() override {
    if (documentMissing) {
      return printer_app::failed("The job's file cannot be read: No such file or directory");
    }
    return std::unique_ptr<printer_app::JobDocument>(std::make_unique<Document>(*this));
  }
  void setMessage(const std::string& text) override { messages.push_back(text); }
  void log(printer_app::LogLevel, const std::string& text) override { logs.push_back(text); }
  void setImpressions(int n) override { impressions = n; }
  void addImpressionsCompleted(int n) override { impressionsCompleted += n; }
  // Both masks only gather bits: a reason added and later removed shows in both, so they tell what
  // was ever asked and not what is set now.
  void setPrinterReasons(pappl_preason_t add, pappl_preason_t remove) override {
    reasonsAdded = static_cast<pappl_preason_t>(reasonsAdded | add);
    reasonsRemoved = static_cast<pappl_preason_t>(reasonsRemoved | remove);
  }
  void recordSent(std::uint64_t taken, bool whole) override { sent.emplace_back(taken, whole); }
  // Each offer is paired by index with the count of bytes printed at that moment, so a test can
  // tell whether the offer was recorded before or after the bytes reached the device.
  void recordOffered(std::uint64_t upTo) override {
    offered.push_back(upTo);
    printedThen.push_back(printed.size());
  }
  std::unique_ptr<printer_app::JobDevice> holdDevice(const std::string&, int) override {
    ++holds;
    return std::make_unique<Device>(*this);
  }

 private:
  class Document : public printer_app::JobDocument {
   public:
    explicit Document(const FakeJob& job) : job_(job) {}
    printer_app::Result<std::size_t> read(std::span<std::uint8_t> into) override {
      // With a document of 10 bytes and readFailsAt 4, end is 4: a read of 8 bytes gives 4, and
      // the next one fails. Unset, or at 10 and above, end is the document's size and the read
      // there gives 0 bytes, the end of the document.
      const std::size_t end = std::min(job_.document.size(), job_.readFailsAt.value_or(SIZE_MAX));
      if (at_ >= end && end < job_.document.size())
        return printer_app::failed("Input/output error");
      const std::size_t n = std::min(into.size(), end - at_);
      std::copy_n(job_.document.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
      at_ += n;
      return n;
    }
    printer_app::Status rewind() override {
      // Only the position goes back; readFailsAt stays, so a second pass fails at the same byte.
      at_ = 0;
      return {};
    }
    std::optional<std::uint64_t> size() const override { return job_.document.size(); }

   private:
    const FakeJob& job_;
    std::size_t at_ = 0;
  };

  class Device : public printer_app::JobDevice {
   public:
    explicit Device(FakeJob& job) : job_(job) {}
    void setCancelCheck(std::function<bool()> canceled) override { canceled_ = canceled; }
    bool write(std::span<const std::uint8_t> bytes) override {
      if (done_ || progress_.failed || progress_.canceled) return false;
      // Asked before the write is counted, so a write refused for cancellation takes no index and
      // leaves no bytes.
      if (canceled_ && canceled_()) {
        progress_.canceled = true;
        return false;
      }
      // The index is taken from the job, so failAtWrite can pick a write made on a later hold.
      const int write = job_.writes++;
      if (job_.failAtWrite == write) {
        // Half is rounded down: of 5 bytes, 2 are taken and counted before the failure is
        // reported.
        take(bytes.first(bytes.size() / 2));
        return fail();
      }
      take(bytes);
      // The write that reaches the count still succeeds; the cancellation shows at the next write,
      // if the check given to the device looks at the job. A write that fails returns earlier and
      // so never cancels.
      if (job_.cancelAfterWrites == job_.writes) job_.canceled = true;
      return true;
    }
    bool finish() override {
      if (done_ || progress_.failed || progress_.canceled) return false;
      // Set before finishFails is looked at: a finish that fails still counts as finished, and a
      // later abandon() is not counted.
      done_ = true;
      ++job_.finished;
      return !job_.finishFails || fail();
    }
    void abandon() override {
      // Counted once at most, and not after finish(). A device whose write failed or was canceled
      // is not done yet, so giving it up does count.
      if (!done_) ++job_.abandoned;
      done_ = true;
    }
    const printer_app::DeviceProgress& progress() const override { return progress_; }

   private:
    void take(std::span<const std::uint8_t> bytes) {
      job_.printed.insert(job_.printed.end(), bytes.begin(), bytes.end());
      progress_.taken += bytes.size();
      // Every byte taken is acknowledged at once; this device never has bytes on their way.
      progress_.acknowledged = progress_.taken;
    }
    bool fail() {
      progress_.failed = true;
      progress_.conditions = job_.failConditions;
      progress_.reason = job_.failReason;
      return false;
    }

    FakeJob& job_;
    std::function<bool()> canceled_;
    printer_app::DeviceProgress progress_;
    bool done_ = false;
  };
};

}  // namespace quill::testing
