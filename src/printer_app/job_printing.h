// How the ESC/P drivers print a job: raw jobs byte for byte, text/plain in the printer's own
// faces and pitches (text mode), and raster (PWG, Apple, JPEG, PNG, through PAPPL's dithering)
// as bit-image bands. A job is completed only when the device took every byte; one the device
// fails is aborted with the reason and how far it got, and the printer's reasons say why.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "printer_app/escp_models.h"
#include "printer_app/job_setup.h"

namespace quill::printer_app {

// Puts the print callbacks (raw and raster) in a printer's driver data.
void setPrintCallbacks(pappl_pr_driver_data_t& data);

// The MIME filter of application/octet-stream documents: text mode for a document that is text
// from its first byte to its last (see TextSniffer), else byte for byte, as raw.
bool printUntypedDocument(pappl_job_t* job, pappl_device_t* device, void* context);

// The MIME filter of text/plain documents: text mode.
bool printTextDocument(pappl_job_t* job, pappl_device_t* device, void* context);

// For a document filter of its own (pdf_job.h): the job's printer model, its paper, the text
// setup its options and the printer's defaults ask for, and a run of the job on its device
// whose `print` writes through `write` (false once the device failed or the job was canceled);
// true when the device took every byte and `print` succeeded.
struct OptionsDeleter {
  void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};
using Options = std::unique_ptr<pappl_pr_options_t, OptionsDeleter>;
const EscpModel& modelOf(pappl_job_t* job);
PaperSize paperOf(const pappl_pr_options_t& options);
TextSetup textSetupOf(pappl_job_t* job, const pappl_pr_options_t& options);
using JobWrite = std::function<bool(std::span<const std::uint8_t>)>;
bool printThroughJob(pappl_job_t* job, pappl_device_t* device,
                     const std::function<bool(const JobWrite& write)>& print);

}  // namespace quill::printer_app
