/*
 * Works out a preview's format, folder and page names from the text of the path alone, without
 * touching the disk. previewPageNumber() undoes previewPagePath() for pages from 2 on, so a change
 * to the naming in one has to be made in the other.
 */
#include "platform/preview_files.h"

#include <climits>

namespace quill {
namespace {

// Only the text is folded to lower case, so the ending must be passed in lower case.
bool endsWithNoCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    const char c =
        tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != ending[i]) return false;
  }
  return true;
}

// The name without its folder.
std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<PreviewFormat> previewFormatOf(std::string_view path) {
  // Both endings are four characters long, so "out/.png" has nothing before its ending and gives
  // no format.
  if (baseName(path).size() <= 4) return std::nullopt;
  if (endsWithNoCase(path, ".pdf")) return PreviewFormat::Pdf;
  if (endsWithNoCase(path, ".png")) return PreviewFormat::Png;
  return std::nullopt;
}

std::string previewPagePath(const std::string& path, int number) {
  if (number <= 1) return path;
  // For "page.png" the dot is at 4, and page 2 becomes "page-2.png".
  const std::size_t dot = endsWithNoCase(path, ".png") ? path.size() - 4 : path.size();
  return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

std::string previewFolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(slash == 0 ? "/" : path.substr(0, slash));
}

std::optional<int> previewPageNumber(std::string_view path, std::string_view name) {
  if (!endsWithNoCase(path, ".png")) return std::nullopt;
  const std::string_view own = baseName(path);
  const std::string_view stem = own.substr(0, own.size() - 4);
  const std::string_view ending = own.substr(own.size() - 4);
  // The 2 stands for the dash and at least one digit, which makes number[0] and number[1] below
  // valid.
  if (name.size() < stem.size() + ending.size() + 2 || !name.starts_with(stem) ||
      !name.ends_with(ending)) {
    return std::nullopt;
  }
  // With "p.png" and "p-12.png" this takes 8 - 5 = 3 characters, "-12".
  const std::string_view number = name.substr(stem.size(), name.size() - own.size());
  if (number[0] != '-' || number[1] == '0') return std::nullopt;
  long long page = 0;
  for (const char c : number.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    page = page * 10 + (c - '0');
    // Past any page a preview can have: no page of ours.
    if (page > INT_MAX) return std::nullopt;
  }
  if (page < 2) return std::nullopt;
  return static_cast<int>(page);
}

}  // namespace quill
