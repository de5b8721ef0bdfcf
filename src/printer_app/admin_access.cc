#include "printer_app/admin_access.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/printable.h"
#include "printer_app/loopback_peer.h"
#include "printer_app/pappl_faults.h"

namespace quill::printer_app {
namespace {

struct Access {
  uid_t serverUser;
  std::string pamService;
};

// The user's groups, their own first; none for a user the system does not know.
std::optional<std::vector<gid_t>> groupsOf(const passwd& user) {
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) return std::nullopt;
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

bool mayAdministerAs(const passwd& user, uid_t serverUser, gid_t group) {
  const std::optional<std::vector<gid_t>> groups = groupsOf(user);
  return groups && mayAdminister(user.pw_uid, *groups, serverUser, group);
}

// PAM's questions answered with the name and the password the client sent.
struct Login {
  const char* user;
  const char* password;
};

int answer(int count, const pam_message** messages, pam_response** responses, void* data) {
  const Login& login = *static_cast<const Login*>(data);
  auto* replies = static_cast<pam_response*>(
      std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const int style = messages[i]->msg_style;
    if (style == PAM_PROMPT_ECHO_ON) replies[i].resp = ::strdup(login.user);
    if (style == PAM_PROMPT_ECHO_OFF) replies[i].resp = ::strdup(login.password);
  }
  *responses = replies;
  return PAM_SUCCESS;
}

bool pamLogin(const std::string& service, const char* user, const char* password,
              const char* host) {
  Login login{user, password};
  const pam_conv conversation{answer, &login};
  pam_handle_t* pam = nullptr;
  int status = ::pam_start(service.c_str(), user, &conversation, &pam);
  if (status == PAM_SUCCESS) status = ::pam_set_item(pam, PAM_RHOST, host);
  if (status == PAM_SUCCESS) status = ::pam_authenticate(pam, PAM_SILENT);
  if (status == PAM_SUCCESS) status = ::pam_acct_mgmt(pam, PAM_SILENT);
  if (pam) ::pam_end(pam, status);
  return status == PAM_SUCCESS;
}

// "Basic dXNlcjpwYXNzd29yZA==": the name and the password.
bool basicCredentials(const char* header, std::string& user, std::string& password) {
  if (!header || std::strncmp(header, "Basic ", 6) != 0) return false;
  std::string decoded(std::strlen(header), '\0');
  int size = static_cast<int>(decoded.size());
  httpDecode64_2(decoded.data(), &size, header + 6);
  decoded.resize(static_cast<std::size_t>(std::max(size, 0)));
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  user = decoded.substr(0, colon);
  password = decoded.substr(colon + 1);
  return true;
}

// A request that carries on with a job the client is making (a CUPS queue sends a job's
// document after creating it) or looks at it: its owner's by the name the client gives.
bool continuesJob(ipp_op_t operation) {
  return operation == IPP_OP_SEND_DOCUMENT || operation == IPP_OP_SEND_URI ||
         operation == IPP_OP_CLOSE_JOB || operation == IPP_OP_GET_JOB_ATTRIBUTES;
}

std::string nameOf(uid_t uid) {
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return entry.pw_name;
  return {};
}

http_status_t authorize(pappl_client_t* client, const char* group, gid_t groupId, void* data) {
  const Access& access = *static_cast<const Access*>(data);
  // PAPPL asks here before it acts on a request that makes or feeds a job (see pappl_faults.h).
  if (answeredJobRequest(client)) return HTTP_STATUS_ERROR;
  // Printing and looking are for everyone: PAPPL asks with no group but for a printer's own
  // print group and for administration.
  if (!group) return HTTP_STATUS_CONTINUE;
  http_t* http = papplClientGetHTTP(client);
  const std::optional<uid_t> peer = loopbackPeerUser(httpGetFd(http));
  // A job is its owner's, the user named when it was made. PAPPL 1.3 knows no owner but one
  // who logged in, so it asks about administration for any other request on a job. Cancelling,
  // holding or releasing it takes its owner as the kernel names the peer on loopback, or as
  // logged in; the name the client gives is believed only to carry on with the job.
  pappl_job_t* job = papplClientGetJob(client);
  const char* owner = job ? papplJobGetUsername(job) : nullptr;
  if (owner) {
    const char* claimed = ippGetString(
        ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME), 0,
        nullptr);
    if (claimed && std::strcmp(owner, claimed) == 0 &&
        continuesJob(papplClientGetOperation(client))) {
      return HTTP_STATUS_CONTINUE;
    }
    if (peer && nameOf(*peer) == owner) return HTTP_STATUS_CONTINUE;
  }
  if (peer) {
    if (*peer == 0 || *peer == access.serverUser) return HTTP_STATUS_CONTINUE;
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(*peer, &entry, buffer, sizeof buffer, &found) == 0 && found &&
        mayAdministerAs(entry, access.serverUser, groupId)) {
      return HTTP_STATUS_CONTINUE;
    }
  }
  if (access.pamService.empty()) return HTTP_STATUS_FORBIDDEN;
  std::string user, password;
  if (!basicCredentials(httpGetField(http, HTTP_FIELD_AUTHORIZATION), user, password)) {
    return HTTP_STATUS_UNAUTHORIZED;
  }
  if (!pamLogin(access.pamService, user.c_str(), password.c_str(),
                papplClientGetHostName(client))) {
    papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Password login of '%s' failed.",
                   printable(user).c_str());
    return HTTP_STATUS_UNAUTHORIZED;
  }
  papplClientSetUsername(client, user.c_str());
  if (owner && user == owner) return HTTP_STATUS_CONTINUE;
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  if (::getpwnam_r(user.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found ||
      !mayAdministerAs(entry, access.serverUser, groupId)) {
    return HTTP_STATUS_FORBIDDEN;
  }
  return HTTP_STATUS_CONTINUE;
}

}  // namespace

bool mayAdminister(uid_t user, std::span<const gid_t> groups, uid_t serverUser, gid_t group) {
  if (user == 0 || user == serverUser) return true;
  return group != static_cast<gid_t>(-1) &&
         std::find(groups.begin(), groups.end(), group) != groups.end();
}

void setAdminAccess(pappl_system_t* system, const std::string& pamService) {
  static Access access;
  access = {::geteuid(), pamService};
  papplSystemSetAuthCallback(system, "Basic", authorize, &access);
}

}  // namespace quill::printer_app
