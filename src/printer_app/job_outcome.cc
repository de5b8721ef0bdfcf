#include "printer_app/job_outcome.h"

#include "failure.h"
#include "platform/printable.h"
#include "printer/printer_channel.h"

namespace quill::printer_app {

std::string failureMessage(unsigned conditions, std::string_view reason, std::uint64_t taken,
                           std::optional<std::uint64_t> total) {
  std::string text(failureForConditions(conditions).message);
  // The system's words come from outside (a server, a driver): shown, never interpreted.
  if (!reason.empty()) text += " (" + printable(reason) + ")";
  text += ": the printer took " + std::to_string(taken);
  if (total) text += " of " + std::to_string(*total);
  text += taken == 1 && !total ? " byte" : " bytes";
  // A network printer's are the bytes it acknowledged: what it held when the job was given up
  // may still print, the rest was dropped.
  text += ", which may print";
  text += "; the job is not printed again unless it is sent again";
  return text;
}

}  // namespace quill::printer_app
