/*
 * Sends one HTTP request over a fresh connection and collects the whole answer. Each early return
 * before the status is known leaves it at 0, which callers take as no answer.
 */
#include "support/web_client.h"

#include <cups/cups.h>

#include <memory>

namespace quill::testing {
namespace {

// Lets unique_ptr close the connection on each of webRequest()'s returns.
struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};

}  // namespace

WebReply webRequest(int port, const WebRequest& request) {
  WebReply reply;
  const std::unique_ptr<http_t, HttpClose> http(
      httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 20000, nullptr));
  if (!http) return reply;
  httpClearFields(http.get());
  if (!request.language.empty()) {
    httpSetField(http.get(), HTTP_FIELD_ACCEPT_LANGUAGE, request.language.c_str());
  }
  if (!request.contentType.empty()) {
    httpSetField(http.get(), HTTP_FIELD_CONTENT_TYPE, request.contentType.c_str());
  }
  httpSetLength(http.get(), request.body.size());
  const char* path = request.path.c_str();
  const int sent = request.method == "POST"     ? httpPost(http.get(), path)
                   : request.method == "DELETE" ? httpDelete(http.get(), path)
                                                : httpGet(http.get(), path);
  if (sent != 0) return reply;
  if (!request.body.empty() &&
      httpWrite2(http.get(), request.body.data(), request.body.size()) < 0) {
    return reply;
  }
  http_status_t status;
  // httpUpdate gives CONTINUE while the headers are still coming in, so the loop runs until a
  // final status or an error.
  while ((status = httpUpdate(http.get())) == HTTP_STATUS_CONTINUE) {
  }
  if (status == HTTP_STATUS_ERROR) return reply;
  reply.status = status;
  char buffer[16384];
  for (ssize_t n; (n = httpRead2(http.get(), buffer, sizeof buffer)) > 0;) {
    reply.body.append(buffer, static_cast<std::size_t>(n));
  }
  return reply;
}

// A plain text search that needs the attributes in exactly this order and spacing: name="session"
// value="ab12" gives ab12, while a page with value before name gives an empty string.
std::string formSession(const std::string& page) {
  const std::string field = "name=\"session\" value=\"";
  const std::size_t at = page.find(field);
  if (at == std::string::npos) return {};
  const std::size_t start = at + field.size();
  return page.substr(start, page.find('"', start) - start);
}

}  // namespace quill::testing
