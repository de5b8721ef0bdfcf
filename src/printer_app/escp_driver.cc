#include "printer_app/escp_driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "destinations/device_id.h"
#include "printer_app/device_schemes.h"
#include "printer_app/device_target.h"
#include "printer_app/driver_match.h"
#include "printer_app/escp_models.h"
#include "printer_app/job_printing.h"
#include "printer_app/job_setup.h"
#include "printer_app/pappl_faults.h"
#include "printer_app/printer_icons.h"
#include "printer_app/test_page.h"

namespace quill::printer_app {
namespace {

constexpr std::uint8_t kBel = 0x07;

pappl_pr_driver_t kDrivers[] = {
    {"escp24", "ESC/P 24-pin dot-matrix printer", "CMD:ESCP24;", nullptr},
    {"escp9", "ESC/P 9-pin dot-matrix printer", "CMD:ESCP9;", nullptr},
};

// Continuous paper as dot-matrix printers take it: letter and European fanfold, A4, US fanfold
// for a wide carriage, and any length from 1 to 22 in (ESC C NUL n).
constexpr const char* kMedia[] = {
    "na_letter_8.5x11in", "na_fanfold-eur_8.5x12in",
    "iso_a4_210x297mm",   "custom_us-fanfold_14.875x11in",
    "custom_min_3x1in",   "custom_max_14.875x22in",
};
constexpr int kSideMargin = 635;  // 1/4 in: what a narrow carriage cannot reach on letter paper

// Only a printer port can tell its state without a job (its status lines): a network printer
// would be given a connection for nothing, and a serial line says nothing.
bool updateStatus(pappl_printer_t* printer) {
  const char* uri = papplPrinterGetDeviceURI(printer);
  if (!uri || std::string_view(uri).substr(0, 3) != "lp:") return true;
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) return true;  // busy with a job, which reports for itself
  const pappl_preason_t reasons = papplDeviceGetStatus(device) & kDeviceReasons;
  papplPrinterCloseDevice(printer);
  papplPrinterSetReasons(printer, reasons, kDeviceReasons & ~reasons);
  return true;
}

// The printer's bell (BEL), the one thing every ESC/P printer can do to be found.
void identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
  static_cast<void>(message);
  if (!(actions & PAPPL_IDENTIFY_ACTIONS_SOUND)) return;
  const char* uri = papplPrinterGetDeviceURI(printer);
  // A preview has no bell: a page of nothing would be its whole answer.
  if (!uri || std::string_view(uri).starts_with("preview:")) return;
  // A device of PAPPL's own is reached through its opening; ours open themselves.
  pappl_device_t* device = isOwnScheme(uri) ? nullptr : papplPrinterOpenDevice(printer);
  if (!isOwnScheme(uri) && !device) return;  // busy with a job
  {
    DeviceJob bell(uri, device, "identify", 24);
    if (bell.write({&kBel, 1})) bell.finish();
  }
  if (device) papplPrinterCloseDevice(printer);
}

// The sheet of the README's picture (test_page.h), on the printer's default paper, queued as a
// raw job of the printer's own: it takes its turn with the other jobs, can be cancelled, and
// is listed as "Test Page". The file is PAPPL's to remove, in its temporary folder, once the job
// is done.
const char* printTestPage(pappl_printer_t* printer, char* buffer, std::size_t size) {
  pappl_pr_driver_data_t data{};
  papplPrinterGetDriverData(printer, &data);
  PaperSize paper;
  if (data.media_default.size_width > 0 && data.media_default.size_length > 0) {
    paper = {data.media_default.size_width, data.media_default.size_length};
  }
  const Bytes page = testPageBytes(paper);
  // The name ends in .prn, which PAPPL types as the printer's own format, raw.
  const int made = std::snprintf(buffer, size, "%s/test-page-XXXXXX.prn", papplGetTempDir());
  const int fd = made > 0 && static_cast<std::size_t>(made) < size ? ::mkstemps(buffer, 4) : -1;
  std::size_t done = 0;
  while (fd >= 0 && done < page.size()) {
    const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const int error = errno;
  const bool closed = fd >= 0 && ::close(fd) == 0;
  if (!closed || done < page.size()) {
    // PAPPL's page says "Test page printed." whatever is returned: the log says what happened.
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "The test page could not be written: %s",
                    std::strerror(closed ? error : errno));
    if (fd >= 0) ::unlink(buffer);
    return nullptr;
  }
  return buffer;
}

// What the web page shows of the printer beside PAPPL's own: its test page and its icon.
void addTestPageAndIcon(pappl_pr_driver_data_t& data) {
  data.testpage_cb = printTestPage;
  for (const IconSize size : {IconSize::Small, IconSize::Medium, IconSize::Large}) {
    const std::span<const unsigned char> icon = printerIcon(size);
    data.icons[static_cast<int>(size)].data = icon.data();
    data.icons[static_cast<int>(size)].datalen = icon.size();
  }
}

void addVendorAttributes(ipp_t* attributes) {
  for (const VendorAttribute& attribute : vendorAttributes()) {
    const std::string supported = std::string(attribute.name) + "-supported";
    const std::string byDefault = std::string(attribute.name) + "-default";
    switch (attribute.type) {
      case VendorAttribute::Type::Keyword: {
        std::vector<const char*> values;
        for (std::string_view v : attribute.values) values.push_back(v.data());
        ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                      static_cast<int>(values.size()), nullptr, values.data());
        ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, byDefault.c_str(), nullptr,
                     std::string(attribute.byDefault).c_str());
        break;
      }
      case VendorAttribute::Type::Integer: {
        std::vector<int> values;
        for (std::string_view v : attribute.values) values.push_back(std::atoi(v.data()));
        ippAddIntegers(attributes, IPP_TAG_PRINTER, IPP_TAG_INTEGER, supported.c_str(),
                       static_cast<int>(values.size()), values.data());
        ippAddInteger(attributes, IPP_TAG_PRINTER, IPP_TAG_INTEGER, byDefault.c_str(),
                      std::atoi(attribute.byDefault.data()));
        break;
      }
      case VendorAttribute::Type::Boolean:
        ippAddBoolean(attributes, IPP_TAG_PRINTER, supported.c_str(), 1);
        ippAddBoolean(attributes, IPP_TAG_PRINTER, byDefault.c_str(),
                      attribute.byDefault == "true");
        break;
    }
  }
}

// What IPP Everywhere asks every printer to state and PAPPL leaves to its drivers. A dot-matrix
// printer has no colour to render, so only "auto" intent; PAPPL itself takes no overrides and
// no preferred attributes: those are stated as ignored values a client may send.
void addEverywhereAttributes(ipp_t* attributes) {
  ippAddBoolean(attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  static const char* const kOverrides[] = {"document-number", "pages"};
  ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 2, nullptr,
                kOverrides);
  ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default",
               nullptr, "auto");
  ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
               nullptr, "auto");
  ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back",
               nullptr, "normal");
}

void setMedia(pappl_media_col_t& media, const char* name) {
  papplCopyString(media.size_name, name, sizeof media.size_name);
  if (const pwg_media_t* pwg = pwgMediaForPWG(name)) {
    media.size_width = pwg->width;
    media.size_length = pwg->length;
  }
  media.left_margin = media.right_margin = kSideMargin;
  media.top_margin = media.bottom_margin = 0;
  papplCopyString(media.source, "main", sizeof media.source);
  papplCopyString(media.type, "continuous", sizeof media.type);
}

}  // namespace

std::span<pappl_pr_driver_t> escpDrivers() { return kDrivers; }

void addVendorStrings(pappl_system_t* system) {
  // PAPPL keeps the text, not a copy, for as long as the system runs.
  static const std::string kStrings = vendorStrings();
  // The languages of PAPPL 1.3's own strings.
  static const char* const kLanguages[] = {"en", "de", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};
  static const std::vector<std::string> kPaths = [] {
    std::vector<std::string> paths;
    for (const char* language : kLanguages)
      paths.push_back("/strings/" + std::string(language) + ".strings");
    return paths;
  }();
  for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
    addLocalisation(system, kPaths[i].c_str(), kLanguages[i], kStrings.c_str());
  }
}

void setUpPrinter(pappl_printer_t* printer, void* context) {
  static_cast<void>(context);
  // The ribbon's wear is not something the printer reports: its level is unknown.
  pappl_supply_t ribbon{};
  ribbon.color = PAPPL_SUPPLY_COLOR_BLACK;
  papplCopyString(ribbon.description, "Ribbon", sizeof ribbon.description);
  ribbon.is_consumed = true;
  ribbon.level = -1;
  ribbon.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
  papplPrinterSetSupplies(printer, 1, &ribbon);
  // PAPPL names every new printer for DNS-SD; it is announced only where its system is.
  char name[256];
  if (!papplSystemGetDNSSDName(papplPrinterGetSystem(printer), name, sizeof name)) {
    papplPrinterSetDNSSDName(printer, nullptr);
  }
}

const char* escpAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId,
                        void* context) {
  static_cast<void>(deviceInfo);
  static_cast<void>(context);
  // A USB printer that usblp drives is listed twice, as lp: and by PAPPL's libusb: it is added
  // once, as lp:, which the menu program can reach at the same time.
  if (deviceUri && std::string_view(deviceUri).starts_with("usb:") &&
      usblpDrives(deviceId ? deviceId : "")) {
    return nullptr;
  }
  const std::string_view driver = driverForDeviceId(deviceId ? deviceId : "");
  return driver.empty() ? nullptr : driver.data();
}

bool escpDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                        const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attributes,
                        void* context) {
  static_cast<void>(context);
  const EscpModel* model = modelNamed(driverName ? driverName : "");
  if (!model) return false;
  // A URI of ours that names nothing is refused when the printer is made, not at its first job.
  if (const Status usable = deviceUriUsable(deviceUri ? deviceUri : ""); !usable) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s: %s", deviceUri, usable.reason().c_str());
    return false;
  }

  setPrintCallbacks(*data);
  data->status_cb = updateStatus;
  data->identify_cb = identify;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->format = kRawFormat;

  const std::string identity = deviceIdIdentity(deviceId ? deviceId : "");
  papplCopyString(data->make_and_model, identity.empty() ? model->makeAndModel : identity.c_str(),
                  sizeof data->make_and_model);
  data->ppm = 1;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->num_resolution = 1;
  data->x_resolution[0] = data->x_default = model->xDpi;
  data->y_resolution[0] = data->y_default = model->yDpi;
  // Any raster a client sends ends as 1-bit black: PAPPL dithers 8-bit gray for the driver.
  data->raster_types =
      PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_BLACK_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_BLACK_1;
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->has_supplies = true;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->duplex = PAPPL_DUPLEX_NONE;

  data->num_media = static_cast<int>(std::size(kMedia));
  std::copy(std::begin(kMedia), std::end(kMedia), data->media);
  data->left_right = kSideMargin;
  data->bottom_top = 0;
  data->num_source = 1;
  data->source[0] = "main";
  data->num_type = 2;
  data->type[0] = "continuous";
  data->type[1] = "stationery";
  setMedia(data->media_ready[0], kMedia[0]);
  data->media_default = data->media_ready[0];

  addTestPageAndIcon(*data);
  const std::span<const VendorAttribute> vendor = vendorAttributes();
  data->num_vendor = static_cast<int>(vendor.size());
  for (std::size_t i = 0; i < vendor.size(); ++i) data->vendor[i] = vendor[i].name.data();
  if (!*attributes) *attributes = ippNew();
  addVendorAttributes(*attributes);
  addEverywhereAttributes(*attributes);
  return true;
}

}  // namespace quill::printer_app
