// HTTP on loopback as the tests speak it: to the printer application's web pages and to
// chromedriver, through libcups's HTTP (chunked replies included), one request a connection.
#pragma once

#include <string>

namespace quill::testing {

struct WebReply {
  int status = 0;  // the HTTP status; 0 when there was no answer
  std::string body;
};

struct WebRequest {
  std::string method = "GET";  // GET, POST or DELETE
  std::string path = "/";
  std::string body = {};
  std::string contentType = {};
  std::string language = {};  // Accept-Language
};

// The request to 127.0.0.1:port, and its answer.
WebReply webRequest(int port, const WebRequest& request);

// The value of the hidden form field `session` (PAPPL's token against forged forms) in a page,
// or "".
std::string formSession(const std::string& page);

}  // namespace quill::testing
