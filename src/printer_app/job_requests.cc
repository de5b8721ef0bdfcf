/*
 * Compares what a request or an option brings in with lists of supported values or with syntax
 * rules, and leaves it to the caller to act on the answer. The functions share no state and can be
 * called in any order. The vendor check walks an IPP message and puts each job attribute it finds
 * through valueSupported(); the name check steps through its text by sequenceLength().
 */
#include "printer_app/job_requests.h"

#include <algorithm>
#include <charconv>

#include "printer_app/job_setup.h"

namespace quill::printer_app {
namespace {

bool valueSupported(const VendorAttribute& vendor, ipp_attribute_t* attribute) {
  // A set of several values is refused whole, even if each of them is supported.
  if (ippGetCount(attribute) != 1) return false;
  const ipp_tag_t tag = ippGetValueTag(attribute);
  switch (vendor.type) {
    case VendorAttribute::Type::Boolean:
      return tag == IPP_TAG_BOOLEAN;
    case VendorAttribute::Type::Integer: {
      if (tag != IPP_TAG_INTEGER) return false;
      const int value = ippGetInteger(attribute, 0);
      return std::any_of(vendor.values.begin(), vendor.values.end(), [&](std::string_view v) {
        // Supported values are kept as text, so each is parsed before it is compared; an entry
        // that does not parse matches nothing.
        int supported = 0;
        return std::from_chars(v.data(), v.data() + v.size(), supported).ec == std::errc() &&
               supported == value;
      });
    }
    case VendorAttribute::Type::Keyword: {
      if (tag != IPP_TAG_KEYWORD && tag != IPP_TAG_NAME) return false;
      const char* value = ippGetString(attribute, 0, nullptr);
      return value && std::find(vendor.values.begin(), vendor.values.end(),
                                std::string_view(value)) != vendor.values.end();
    }
  }
  return false;
}

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is none.
std::size_t sequenceLength(std::string_view text) {
  // Needs at least one byte of text; the loop in printerNameProblem() sees to that.
  const auto lead = static_cast<unsigned char>(text[0]);
  // C0 and C1 could only begin an overlong form and F5 upwards only a code point past U+10FFFF, so
  // none of them leads a sequence; nor does a continuation byte, 80 to BF.
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

bool formatSupported(std::string_view format, std::span<const std::string> supported) {
  if (format == "application/octet-stream") return true;
  // MIME types are matched regardless of case.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::any_of(supported.begin(), supported.end(), [&](const std::string& s) {
    // The sizes must match first, as std::equal reads as many characters of `format` as `s` has.
    return s.size() == format.size() &&
           std::equal(s.begin(), s.end(), format.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
  });
}

std::vector<ipp_attribute_t*> unsupportedVendorValues(ipp_t* request) {
  std::vector<ipp_attribute_t*> unsupported;
  for (const VendorAttribute& vendor : vendorAttributes()) {
    const std::string name(vendor.name);
    // IPP_TAG_ZERO finds the name under any value type, so that a wrongly typed value is found and
    // judged too. The search goes on after a hit because the name may also stand in another group.
    for (ipp_attribute_t* attribute = ippFindAttribute(request, name.c_str(), IPP_TAG_ZERO);
         attribute; attribute = ippFindNextAttribute(request, name.c_str(), IPP_TAG_ZERO)) {
      if (ippGetGroupTag(attribute) == IPP_TAG_JOB && !valueSupported(vendor, attribute)) {
        // The pointers still belong to the request and are good only as long as it lives.
        unsupported.push_back(attribute);
      }
    }
  }
  return unsupported;
}

std::optional<std::uint64_t> readJobSize(std::string_view text) {
  std::uint64_t value = 0;
  // For an unsigned value from_chars takes no sign and no leading space, and reports a number past
  // 64 bits as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value == 0) return std::nullopt;
  std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  int shift = 0;
  if (unit == "k" || unit == "K") shift = 10;
  if (unit == "m" || unit == "M") shift = 20;
  if (unit == "g" || unit == "G") shift = 30;
  if (!unit.empty() && shift == 0) return std::nullopt;
  // Checked before the shift, which would silently drop high bits: with G the largest value let
  // through is 17179869183, 2^34 - 1.
  if (value > (~std::uint64_t{0} >> shift)) return std::nullopt;
  return value << shift;
}

std::string printerNameProblem(std::string_view name) {
  if (name.empty()) return "a printer's name cannot be empty";
  if (name.size() > 127) return "a printer's name is at most 127 bytes long";
  if (name == "." || name == "..") return "a printer cannot be named . or ..";
  // Moves a whole sequence at a time, so the tests below see only lead bytes; a continuation byte
  // is 0x80 or more and can be neither a control character below 0x20 nor a slash.
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c < 0x20 || c == 0x7F) return "a printer's name cannot hold a control character";
    if (c == '/' || c == '\\') return "a printer's name cannot hold a '/' or a '\\'";
    const std::size_t length = sequenceLength(name.substr(at));
    if (length == 0) return "a printer's name must be UTF-8";
    at += length;
  }
  return {};
}

}  // namespace quill::printer_app
