// The ESC/P drivers of quillmnu-printer-app on PAPPL: escp24 (24-pin printers, bit images at
// 180 x 180 dpi) and escp9 (9-pin printers, 120 x 72 dpi). Each prints raw jobs byte for byte,
// text/plain in the printer's own faces and pitches (text mode), and raster (PWG, Apple, JPEG,
// PNG, through PAPPL's dithering) as bit-image bands. A job is completed only when the device
// took every byte; one the device fails is aborted with the reason and how far it got.
#pragma once

#include <pappl/pappl.h>

#include <span>

namespace quill::printer_app {

// The drivers, for papplMainloop and papplSystemSetPrinterDrivers.
std::span<pappl_pr_driver_t> escpDrivers();

// PAPPL's printer creation callback: the printer's one supply, its ribbon.
void addRibbon(pappl_printer_t* printer, void* context);

// PAPPL's driver callback: fills the driver data and the vendor attributes of a printer.
bool escpDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                        const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attributes,
                        void* context);

// PAPPL's auto-add callback: the driver for a printer's IEEE 1284 Device ID, or none (also for
// PAPPL's usb:// of a printer that the kernel's usblp drives, added as lp: instead).
const char* escpAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId,
                        void* context);

// The MIME filter of application/octet-stream documents: byte for byte, as raw.
bool printRawDocument(pappl_job_t* job, pappl_device_t* device, void* context);

// PAPPL's typing of a document sent as application/octet-stream: text/plain for text (see
// looksLikeText), else nothing, and the document prints byte for byte.
const char* documentFormatOf(const unsigned char* header, std::size_t size, void* context);

// The MIME filter of text/plain documents: text mode.
bool printTextDocument(pappl_job_t* job, pappl_device_t* device, void* context);

// The printer's native format: what PAPPL hands to the raw print callback unchanged.
inline constexpr char kRawFormat[] = "application/vnd.cups-raw";

}  // namespace quill::printer_app
