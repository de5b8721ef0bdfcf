// A build without cairo: no preview: device.
#include "platform/printer_port.h"
#include "printer_app/preview_device.h"

namespace quill::printer_app {
namespace {

// Stands in for the preview where cairo is absent: a sink can still be opened, but its write and
// finish both fail with one condition and reason.
class NoPreview : public DeviceSink {
 public:
  bool write(std::span<const std::uint8_t> bytes, DeviceProgress& progress) override {
    static_cast<void>(bytes);
    // progress.taken is left as it was, so none of the bytes count as printed.
    progress.conditions = kUnitNotRecognised;
    progress.reason = "this build has no preview (built without libcairo2-dev)";
    return false;
  }
  // Fails even when no write came before, so an empty job is not reported as done.
  bool finish(DeviceProgress& progress) override { return write({}, progress); }
};

}  // namespace

bool previewAvailable() { return false; }

// Never null: the refusal comes from the sink's first call, not from opening it.
std::unique_ptr<DeviceSink> openPreviewSink(int outputFolder, const std::string& folderName,
                                            const std::string& name, int pins, int pageLimit) {
  static_cast<void>(pageLimit);
  static_cast<void>(outputFolder);
  static_cast<void>(folderName);
  static_cast<void>(name);
  static_cast<void>(pins);
  return std::make_unique<NoPreview>();
}

}  // namespace quill::printer_app
