#include "platform/preview_files.h"

namespace quill {
namespace {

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
  if (baseName(path).size() <= 4) return std::nullopt;
  if (endsWithNoCase(path, ".pdf")) return PreviewFormat::Pdf;
  if (endsWithNoCase(path, ".png")) return PreviewFormat::Png;
  return std::nullopt;
}

std::string previewPagePath(const std::string& path, int number) {
  if (number <= 1) return path;
  const std::size_t dot = endsWithNoCase(path, ".png") ? path.size() - 4 : path.size();
  return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

}  // namespace quill
