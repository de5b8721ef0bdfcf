// The devices of this application as PAPPL device schemes (see device_target.h for the URIs),
// beside PAPPL's own usb://. Ours reach their printer through the menu program's own device code
// (src/destinations/), so that both judge a device's reports alike; a network printer's job is
// done only once the printer has closed its side.
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "printer_app/device_sink.h"
#include "printer_app/device_target.h"
#include "printer_app/pappl_faults.h"
#include "printer_app/result.h"

namespace quill::printer_app {

// Registers our schemes, then PAPPL's USB printers beside them; called before PAPPL opens or
// lists any device.
void registerDeviceSchemes();
// Makes `folder` (an absolute path) the one that output:, file: and preview: devices write in,
// held open from now on, their files opened beneath it only. It holds every job printed to a
// file, so it is checked as the spool is: a folder, no symbolic link itself, of the server's
// user, made private (0700) where others could enter it; else why it cannot be.
Status setOutputFolder(const std::string& folder);
std::string outputFolder();
// The output folder's descriptor, -1 before one is set.
int outputFolderDescriptor();

// The most pages a preview: device draws of one job (the server's -o preview-page-limit=N): a
// job of more is aborted, so that a stream of form feeds cannot fill its memory and disk.
inline constexpr int kDefaultPreviewPageLimit = 10000;
// Sets it from the option's text (nullptr: the default), or says why the text is no limit.
Status setPreviewPageLimit(const char* text);

// Whether the kernel's usblp drives a USB printer of this IEEE 1284 Device ID (its make and
// model), which PAPPL's libusb lists too.
bool usblpDrives(const std::string& deviceId);

// Whether a printer may be set up on the URI: one of our schemes that names a device, or one of
// PAPPL's; else why not.
Status deviceUriUsable(const std::string& uri);

// One job's hold on its device: made, it waits until no other job holds the device of that URI
// (PAPPL 1.3 may run two jobs of one printer at once), hearing the job's cancel meanwhile. A
// device of ours is opened at the first byte and closed at the job's end, so that a printer
// port is free for other programs between jobs; a device of PAPPL's own is the opening PAPPL
// made for the job.
class DeviceJob {
 public:
  // `device`: PAPPL's opening of the printer's device; `name` names the job's file on a device
  // that keeps one a job ("42-report"); `pins` is the printer's, for a preview to read its
  // ESC/P as that printer would. `canceled` is the first cancel check (see setCancelCheck),
  // asked every 100 ms while another job holds the device: once it answers true the wait is
  // given up, the device never held, nothing sent, and progress().canceled is set.
  DeviceJob(const std::string& uri, pappl_device_t* device, const std::string& name, int pins,
            std::function<bool()> canceled = {});
  ~DeviceJob();
  DeviceJob(const DeviceJob&) = delete;
  DeviceJob& operator=(const DeviceJob&) = delete;

  // Asked before each write and at least every 250 ms while a write or the finish waits on the
  // device: once it answers true the wait ends, nothing more is sent, a network printer's
  // connection is reset, and progress().canceled is set. Called on the job's own thread only.
  void setCancelCheck(std::function<bool()> canceled);
  // Sends the bytes; false once the device has failed or the job was canceled.
  bool write(std::span<const std::uint8_t> bytes);
  // The job's end: a network printer is waited for until it closes its side, a preview's
  // document is put in place. False when the device failed or the job was canceled.
  bool finish();
  // Ends the job without success: nothing more is sent, and what a network printer has not yet
  // taken is dropped (its connection reset), so that nothing prints behind the user. The
  // destructor does the same unless finish() succeeded.
  void abandon();
  const DeviceProgress& progress() const { return progress_; }

 private:
  bool fail(unsigned conditions, std::string reason);
  // Whether the job's cancel has come; marks the progress so, and abandons the device, if it has.
  bool canceledNow();

  // What PAPPL's opening of the device read of its URI, copied before the turn is waited for:
  // the job that holds the device meanwhile closes it as it ends, and its data with it.
  std::optional<DeviceTarget> opened_;
  DeviceTurn turn_;  // then: the device is the job's before anything of it is opened
  std::unique_ptr<DeviceSink> sink_;
  DeviceProgress progress_;
  std::function<bool()> canceled_;
  bool finished_ = false;   // finish() was called
  bool succeeded_ = false;  // and the device took the job whole
};

// The printer-state-reasons a device can report.
inline constexpr pappl_preason_t kDeviceReasons =
    PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER;

// The printer-state-reasons bits the conditions of a failure stand for: media-empty for paper
// out, offline for a printer not ready, other for the rest.
pappl_preason_t reasonsOfConditions(unsigned conditions);
// The reasons a failed job leaves: those of its conditions, and offline where it names none,
// which a destination says when its printer is not there (refused, unreachable, no device).
pappl_preason_t reasonsOfFailure(unsigned conditions);

}  // namespace quill::printer_app
