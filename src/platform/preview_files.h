// The files of a preview: which format a name asks for, and where each page of a PNG preview
// goes. Shared by the destination, which checks the name, and the renderer, which writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill {

enum class PreviewFormat { Pdf, Png };

// A PNG preview's resolution in dots per inch: the default, and the range a setting may ask for
// ("preview:FILE.png?dpi=360"), from a screen's to twice the printer's finest.
inline constexpr int kPreviewDefaultDpi = 180;
inline constexpr int kPreviewMinDpi = 72;
inline constexpr int kPreviewMaxDpi = 720;

// The format a file name asks for by its ending, ".pdf" or ".png" in any case; nothing for any
// other name, or for an ending with nothing before it.
std::optional<PreviewFormat> previewFormatOf(std::string_view path);

// The file of page `number` (from 1) of a PNG preview: the name itself for the first page, "-N"
// before the ending for the others (page.png, page-2.png, ...).
std::string previewPagePath(const std::string& path, int number);

// The folder a file at the path is in: "." for a bare name, "/" for a file of the root.
std::string previewFolderOf(std::string_view path);

// The page of the PNG preview `path` that a file of its folder called `name` holds, when the
// name is exactly one that previewPagePath gives from page 2 on ("page-12.png" of "page.png");
// nothing for any other ("page-012.png", "page-2.PNG", "page-2.png~", "page.png" itself).
std::optional<int> previewPageNumber(std::string_view path, std::string_view name);

}  // namespace quill
