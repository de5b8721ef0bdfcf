// The printer's mechanism under the interpreter: the print position, the settings in force and
// the marks of the page in progress, moved and printed by the operations the commands stand for.
// Keeps the rules of the paper (margins, line wrap, the bottom of the page, the cap on marks) in
// one place; knows nothing of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "escp/model.h"
#include "escp/page.h"
#include "escp/printer_state.h"

namespace quill::escp {

class PageBuilder {
 public:
  using PageSink = std::function<void(Page&& page)>;

  PageBuilder(const Model& model, PageSink sink, std::size_t maxPageBytes);

  const Model& model() const { return model_; }
  const PrinterState& state() const { return state_; }
  // Settings that need no rule beyond their value are set here directly.
  PrinterState& settings() { return state_; }
  const Page& page() const { return page_; }
  std::uint64_t pagesDone() const { return pagesDone_; }
  std::uint64_t droppedMarks() const { return droppedMarks_; }

  // ESC @: every setting back to the model's, the marks kept; the line the head is on becomes
  // the top of form when the page holds nothing yet.
  void reset();

  // Prints a character at the print position and moves past it; a character that would cross
  // the right margin goes to the start of the next line first.
  void print(std::uint8_t code, char32_t character, bool italic);

  void carriageReturn();
  void lineFeed();  // to the left margin, one line down
  void formFeed();  // ejects the page; the next begins at its top margin
  void verticalTab();
  void horizontalTab();
  void backspace();
  void cancelLine();        // CAN: what was printed since the line began is taken back
  void feed(int distance);  // down without a carriage return; past the bottom: the next page
  void reverseFeed(int distance);
  void setAbsoluteX(int offset);  // from the left margin; ignored past the right one
  void moveX(int distance);       // ignored outside the margins
  void setAbsoluteY(int offset);  // from the top margin; ignored past the bottom one
  void moveY(int distance);       // ignored outside the margins
  void setLineSpacing(int spacing) { state_.lineSpacing = spacing; }

  // Page length (ESC C, ESC ( C): margins cancelled, the current line the top of form when the
  // page holds nothing yet. A length of 0 or past 22 in is ignored.
  void setPageLength(int length);
  void setBottomMarginLines(int lines);     // ESC N n: n lines above the end of the page
  void cancelBottomMargin();                // ESC O
  void setPageFormat(int top, int bottom);  // ESC ( c, from the top of form
  void setLeftMargin(int columns);
  void setRightMargin(int columns);
  // ESC D and ESC B: ascending stops, columns and lines of what is in force.
  void setTabs(std::span<const std::uint8_t> columns);
  void setVerticalTabs(std::span<const std::uint8_t> lines);

  // A bit image of `columns` columns at the print position, its data given by imageData() in
  // any number of pieces; endImage() moves the print position past it. Columns past the right
  // margin are dropped, as is the whole image when the page is full.
  void beginImage(const Density& density, int columns);
  void imageData(std::span<const std::uint8_t> bytes);
  void endImage();
  // Takes back the image begun last (a stream that ended inside it).
  void abandonImage();

  // Raster graphics (ESC .): `rows` rows of `width` dots at the print position, their bytes given
  // row after row by rasterData() and rasterRepeat() in any number of pieces (bytes past the last
  // row are dropped); endRaster() moves the print position past the graphic's right end. Rows
  // that continue the raster above them (same place across, pitches and width) join it. Not
  // taken back by CAN: a band of graphics is printed as it comes.
  void beginRaster(int columnPitch, int rowPitch, int width, int rows);
  void rasterData(std::span<const std::uint8_t> bytes);
  void rasterRepeat(std::uint8_t byte, std::size_t times);
  void endRaster();
  // One row of raster graphics at (x, y), whole (TIFF mode's transfers); the print position stays.
  void rasterRow(int x, int y, int columnPitch, int rowPitch, std::span<const std::uint8_t> row);
  // Takes back the raster begun last (a stream that ended inside it).
  void abandonRaster();

  // Ejects the page in progress when it holds marks.
  void finishPage();

 private:
  int columnWidth() const;
  int advanceOf(char32_t character) const;
  void lineEnded();
  void down(int distance);
  void ejectPage();
  bool take(std::size_t bytes);
  bool startRaster(int x, int y, int columnPitch, int rowPitch, int width, std::size_t bytes);

  const Model model_;
  PageSink sink_;
  std::size_t maxPageBytes_;
  PrinterState state_;
  Page page_;
  std::size_t pageBytes_ = 0;  // what the page's marks take, by the measure of the cap
  std::uint64_t pagesDone_ = 0;
  std::uint64_t droppedMarks_ = 0;
  // Where the current line began: what CAN takes back.
  std::size_t lineGlyphs_ = 0;
  std::size_t lineImages_ = 0;
  int lineX_ = 0;
  // A bit image or raster being received: its place in the page's list (when kept), the bytes it
  // keeps of what is still to come, where its data began, whether it is a mark of its own or
  // continues the one before, and the advance it makes.
  struct Receiving {
    std::size_t index = 0;
    bool kept = false;
    std::size_t keep = 0;
    std::size_t start = 0;
    bool isNew = false;
    int advance = 0;
  };
  // Takes back what `receiving` added to `marks`, the data of each in `data`.
  template <typename Mark>
  void abandon(std::vector<Mark>& marks, std::vector<std::uint8_t> Mark::*data,
               Receiving& receiving);
  Receiving image_;
  Receiving raster_;
};

}  // namespace quill::escp
