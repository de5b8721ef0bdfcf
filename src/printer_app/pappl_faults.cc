#include "printer_app/pappl_faults.h"

#include <pappl/pappl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printer_app/job_setup.h"
#include "printer_app/mainloop_command.h"

namespace quill::printer_app {

// ---- The command line ----

namespace {

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

Http connectTo(const std::string& host, int port,
               http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED) {
  return Http(httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, encryption, 1, 30000, nullptr));
}

// The server's domain socket as papplMainloop finds it: the user's own server's, then root's.
Http connectToServer(std::string_view baseName) {
  const std::string name(baseName);
  if (const uid_t uid = ::getuid(); uid != 0) {
    if (Http http = connectTo(
            std::string(papplGetTempDir()) + "/" + name + std::to_string(uid) + ".sock", 0)) {
      return http;
    }
  }
  const char* snapCommon = std::getenv("SNAP_COMMON");
  return connectTo(std::string(snapCommon ? snapCommon : "/run") + "/" + name + ".sock", 0);
}

// The resource path of a printer named on the command line, made as papplMainloop makes it: each
// space, control character and character that a path or URI would read otherwise becomes '_',
// with no two in a row and none at the end.
std::string printerResource(std::string_view printer) {
  std::string path = "/ipp/print/";
  for (const char c : printer) {
    const bool plain = static_cast<unsigned char>(c) > ' ' && c != '\x7F' &&
                       std::string_view("/\\'\"?#").find(c) == std::string_view::npos;
    const char out = plain ? c : '_';
    if (out == '_' && path.back() == '_') continue;
    path += out;
  }
  if (path.back() == '_') path.pop_back();
  return path;
}

}  // namespace

int listVendorOptions(std::string_view baseName, int argc, const char* const* args) {
  const MainloopCommand command =
      readMainloopCommand({args, static_cast<std::size_t>(std::max(argc, 0))});
  if (command.subCommand != "options") return 0;
  const std::string name(baseName);
  Http http;
  std::string printerUri;
  std::string resource;
  if (command.serverUri) {
    char scheme[32] = "", user[256] = "", host[256] = "", path[1024] = "";
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, command.serverUri->c_str(), scheme, sizeof scheme,
                        user, sizeof user, host, sizeof host, &port, path,
                        sizeof path) >= HTTP_URI_STATUS_OK) {
      http = connectTo(host, port,
                       std::string_view(scheme) == "ipps" ? HTTP_ENCRYPTION_ALWAYS
                                                          : HTTP_ENCRYPTION_IF_REQUESTED);
    }
    printerUri = *command.serverUri;
    resource = path;
  } else {
    http = connectToServer(baseName);
    // Without -d, PAPPL's default printer, which the server finds at /ipp/print itself.
    resource = command.printerName ? printerResource(*command.printerName) : "/ipp/print";
    char uri[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                    resource.c_str());
    printerUri = uri;
  }
  if (!http) {
    std::fprintf(stderr, "%s: cannot reach the server for the text options: %s\n", name.c_str(),
                 cupsLastErrorString());
    return 1;
  }
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  std::vector<std::string> wanted;
  for (const VendorAttribute& attribute : vendorAttributes()) {
    wanted.push_back(std::string(attribute.name) + "-default");
  }
  std::vector<const char*> names;
  for (const std::string& w : wanted) names.push_back(w.c_str());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(names.size()), nullptr, names.data());
  ipp_t* response = cupsDoRequest(http.get(), request, resource.c_str());
  if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    std::fprintf(stderr, "%s: cannot get the text options: %s\n", name.c_str(),
                 cupsLastErrorString());
    ippDelete(response);
    return 1;
  }
  const std::string listing =
      vendorOptionsListing([&](std::string_view attribute) -> std::optional<std::string> {
        const std::string defaultName = std::string(attribute) + "-default";
        ipp_attribute_t* found = ippFindAttribute(response, defaultName.c_str(), IPP_TAG_ZERO);
        if (!found) return std::nullopt;
        char value[256];
        ippAttributeString(found, value, sizeof value);
        return std::string(value);
      });
  ippDelete(response);
  std::printf("\n%s", listing.c_str());
  return 0;
}

// ---- Localisation ----

void addLocalisation(pappl_system_t* system, const char* path, const char* language,
                     const char* data) {
  papplSystemAddStringsData(system, path, language, data);
  papplSystemRemoveResource(system, path);
}

}  // namespace quill::printer_app
