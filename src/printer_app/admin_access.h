// Who may administer the server (add, change and delete printers, change its settings, act on
// other users' jobs) and who may print. PAPPL 1.3 grants every request to whoever reaches its
// domain socket (see socket_folder.h), and without an authentication callback to whoever
// connects from loopback, or, with an authentication service, asks a password even to print.
// This callback lets everyone print and cancel, hold or release their own jobs (the owner known
// by the kernel on loopback, or by a login), and asks for an administrator everywhere else:
// from this machine, the user who made the connection, as the kernel names it (root, the
// server's user, or a member of the group PAPPL asks about: its admin-group); from anywhere, a
// password login through PAM as such a member. PAPPL itself asks TLS of a login from another
// machine.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <optional>
#include <span>
#include <string>

namespace quill::printer_app {

// Whether a user of these groups may make a request that PAPPL restricts to `group`
// ((gid_t)-1 for a group that names none): root, the server's user, or a member.
bool mayAdminister(uid_t user, std::span<const gid_t> groups, uid_t serverUser, gid_t group);

// Installs the callback; `pamService` (auth-service) checks passwords, none when empty.
void setAdminAccess(pappl_system_t* system, const std::string& pamService);

}  // namespace quill::printer_app
