// A folder that holds what the server's clients sent (the spool, the output folder): no one but
// the server's user may enter it, since anyone who could would read other users' jobs, or plant
// names there for the server to write through.
#pragma once

#include <string>

namespace quill::printer_app {

// Why the folder open as `fd` cannot serve so, or "" once it is private: a folder of the
// server's user (its effective user), made 0700 where its group or others had any access.
// `named` names it in the words ("the output folder /var/lib/x/output").
std::string privateFolderProblem(int fd, const std::string& named);

}  // namespace quill::printer_app
