// The files of a preview: which format a name asks for, and where each page of a PNG preview
// goes. Shared by the destination, which checks the name, and the renderer, which writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill {

enum class PreviewFormat { Pdf, Png };

// The format a file name asks for by its ending, ".pdf" or ".png" in any case; nothing for any
// other name, or for an ending with nothing before it.
std::optional<PreviewFormat> previewFormatOf(std::string_view path);

// The file of page `number` (from 1) of a PNG preview: the name itself for the first page, "-N"
// before the ending for the others (page.png, page-2.png, ...).
std::string previewPagePath(const std::string& path, int number);

}  // namespace quill
