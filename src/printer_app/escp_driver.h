// The ESC/P drivers of quillmnu-printer-app on PAPPL as PAPPL sees them: escp24 (24-pin
// printers, bit images at 180 x 180 dpi) and escp9 (9-pin printers, 120 x 72 dpi), their media,
// resolutions, vendor attributes and supply, the choice of one from a printer's Device ID, the
// printer's state from its status lines and its bell. How they print is job_printing.h.
#pragma once

#include <pappl/pappl.h>

#include <span>

namespace quill::printer_app {

// The drivers, for papplMainloop and papplSystemSetPrinterDrivers.
std::span<pappl_pr_driver_t> escpDrivers();

// PAPPL's printer creation callback: the printer's one supply, its ribbon, and no DNS-SD name
// while its system has none (not shared).
void setUpPrinter(pappl_printer_t* printer, void* context);

// PAPPL's driver callback: fills the driver data and the vendor attributes of a printer.
bool escpDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                        const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attributes,
                        void* context);

// PAPPL's auto-add callback: the driver for a printer's IEEE 1284 Device ID, or none (also for
// PAPPL's usb:// of a printer that the kernel's usblp drives, added as lp: instead).
const char* escpAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId,
                        void* context);

// The labels of the vendor attributes (job_setup.h's vendorStrings), for the web page's Printing
// Defaults: in English, also for each language PAPPL has words of its own in, so that a page
// in French names the options in English rather than by their IPP names. (PAPPL 1.3 cannot
// give IPP clients a strings file: see pappl_faults.h.)
void addVendorStrings(pappl_system_t* system);

// The printer's native format: what PAPPL hands to the raw print callback unchanged.
inline constexpr char kRawFormat[] = "application/vnd.cups-raw";

}  // namespace quill::printer_app
