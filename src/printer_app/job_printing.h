// How the ESC/P drivers print a job, each through its run (job_run.h): raw jobs byte for byte,
// text/plain in the printer's own faces and pitches (text mode), and raster (PWG and Apple
// raster, and the images of image_document.h, through PAPPL's scaling and dithering) as
// bit-image bands. These are PAPPL's callbacks and filters; what they do is JobRun's.
#pragma once

#include <pappl/pappl.h>

#include "printer_app/job_run.h"

namespace quill::printer_app {

// The job's document byte for byte, once for each copy; PAPPL's outcome of the job.
bool printRawJob(JobRun& run);
// The job's document as text (text mode), in the setup its attributes ask for, once a copy.
bool printTextJob(JobRun& run);
// Text mode for a document that is text from its first byte to its last (see TextSniffer),
// else byte for byte, as raw.
bool printUntypedJob(JobRun& run);

// Puts the print callbacks (raw and raster) in a printer's driver data.
void setPrintCallbacks(pappl_pr_driver_data_t& data);

// The MIME filter of application/octet-stream documents: text mode for a document that is text
// from its first byte to its last (see TextSniffer), else byte for byte, as raw.
bool printUntypedDocument(pappl_job_t* job, pappl_device_t* device, void* context);

// The MIME filter of text/plain documents: text mode.
bool printTextDocument(pappl_job_t* job, pappl_device_t* device, void* context);

}  // namespace quill::printer_app
