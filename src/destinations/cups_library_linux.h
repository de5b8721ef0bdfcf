// libcups, loaded when a CUPS or IPP destination is first used and never before: linked into the
// program it would bring some thirty shared libraries into every start, whatever the printer.
// Only the CUPS backend includes this header, and only it needs libcups's headers to build.
#pragma once

#include <cups/cups.h>

#include <string>

namespace quill {

// Every libcups function the program calls.
#define QUILL_CUPS_FUNCTIONS(F) \
  F(cupsServer)                 \
  F(ippPort)                    \
  F(cupsEncryption)             \
  F(cupsUser)                   \
  F(cupsSetUser)                \
  F(cupsSetPasswordCB2)         \
  F(httpConnect2)               \
  F(httpClose)                  \
  F(httpSetTimeout)             \
  F(httpEncryption)             \
  F(httpFlushWrite)             \
  F(httpGetFd)                  \
  F(httpGetAddress)             \
  F(httpAddrLocalhost)          \
  F(httpIsEncrypted)            \
  F(httpSeparateURI)            \
  F(cupsSendRequest)            \
  F(cupsWriteRequestData)       \
  F(cupsGetResponse)            \
  F(cupsDoRequest)              \
  F(cupsLastError)              \
  F(cupsLastErrorString)        \
  F(ippNewRequest)              \
  F(ippAddString)               \
  F(ippAddStrings)              \
  F(ippAddInteger)              \
  F(ippAddBoolean)              \
  F(ippFindAttribute)           \
  F(ippGetCount)                \
  F(ippGetInteger)              \
  F(ippGetBoolean)              \
  F(ippGetString)               \
  F(ippGetStatusCode)           \
  F(ippDelete)                  \
  QUILL_CUPS_LISTING_FUNCTIONS(F)

// What the list of printers needs besides: it walks the groups of the scheduler's answer.
#define QUILL_CUPS_LISTING_FUNCTIONS(F) \
  F(ippFirstAttribute)                  \
  F(ippNextAttribute)                   \
  F(ippGetName)                         \
  F(ippGetGroupTag)

struct CupsLibrary {
#define QUILL_CUPS_POINTER(name) decltype(&::name) name = nullptr;
  QUILL_CUPS_FUNCTIONS(QUILL_CUPS_POINTER)
#undef QUILL_CUPS_POINTER
};

// The library, loaded on the first call and kept for the run; nullptr when it is not installed
// or lacks a function, with the loader's reason in `why`.
const CupsLibrary* loadCups(std::string& why);

}  // namespace quill
