// A folder that holds what the server's clients sent (the spool, the output folder): no one but
// the server's user may enter it, since anyone who could would read other users' jobs, or plant
// names there for the server to write through.
#pragma once

#include <string>

#include "printer_app/result.h"

namespace quill::printer_app {

// Whether the folder open as `fd` serves so, made private: a folder of the server's user (its
// effective user), made 0700 where its group or others had any access; else why not, `named`
// naming it in the words ("the output folder /var/lib/x/output").
Status makePrivateFolder(int fd, const std::string& named);

}  // namespace quill::printer_app
