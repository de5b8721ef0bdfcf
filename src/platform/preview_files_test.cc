/*
 * Checks that a page name is recognised exactly as the preview writes it, first with a table of
 * names accepted and rejected, then by a round trip through previewPagePath().
 */
#include "platform/preview_files.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

// Only the names the preview itself gives its pages are pages: anything else in the folder is
// someone's file.
TEST(PreviewFiles, APageIsOnlyANameThePreviewGivesIt) {
  // The table covers both sides of INT_MAX, leading zeros, signs, and stems that look like page
  // names themselves. "P-3.PNG" belongs to "P.PNG", while "p-2.PNG" does not belong to "p.png",
  // because the ending must match the path's own case.
  struct Case {
    std::string_view path, name;
    std::optional<int> page;
  } cases[] = {
      {"out/p.png", "p-2.png", 2},
      {"out/p.png", "p-12.png", 12},
      {"P.PNG", "P-3.PNG", 3},
      {"a-2.png", "a-2-2.png", 2},
      {"out/p.png", "p-2147483647.png", 2147483647},
      {"out/p.png", "p.png", std::nullopt},
      {"out/p.png", "p-1.png", std::nullopt},
      {"out/p.png", "p-0.png", std::nullopt},
      {"out/p.png", "p-02.png", std::nullopt},
      {"out/p.png", "p-2.PNG", std::nullopt},
      {"out/p.png", "p-2.png~", std::nullopt},
      {"out/p.png", ".p-2.png.Xa81Qz", std::nullopt},
      {"out/p.png", "p-.png", std::nullopt},
      {"out/p.png", "p--2.png", std::nullopt},
      {"out/p.png", "p-+2.png", std::nullopt},
      {"out/p.png", "p-2x.png", std::nullopt},
      {"out/p.png", "q-2.png", std::nullopt},
      {"out/p.png", "pp-2.png", std::nullopt},
      {"out/p.png", "p-2147483648.png", std::nullopt},
      {"out/p.png", "p-99999999999999999999.png", std::nullopt},
      {"x.png.png", "x.png", std::nullopt},
      {"out/p.pdf", "p-2.pdf", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(previewPageNumber(c.path, c.name), c.page) << c.path << " " << c.name;
  }
  for (int page : {2, 9, 10, 4711}) {
    const std::string path = previewPagePath("out/p.png", page);
    // Dropping the four characters of "out/" leaves the bare file name that previewPageNumber()
    // expects.
    EXPECT_EQ(previewPageNumber("out/p.png", path.substr(4)), page) << path;
  }
}

}  // namespace
}  // namespace quill
