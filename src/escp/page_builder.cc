/*
 * Moves the print position and places glyphs, bit images and rasters on the page in progress, as
 * the printer's state directs. Line feeds and forward feeds go through down(), which hands the
 * page to the sink once the position reaches the bottom margin. Marks are paid for from a byte
 * budget by take(), and marks removed again must give back exactly what they took. Images and
 * rasters come as a begin call, any number of data calls, and an end call, or an abandon call when
 * the data was cut short. lineEnded() notes where the current line's marks start, which
 * cancelLine() and the joining of image pieces depend on.
 */
#include "escp/page_builder.h"

#include <algorithm>
#include <utility>

#include "escp/characters.h"

namespace quill::escp {
namespace {

constexpr int kMaxPageLength = kUnitsPerInch * 22;  // the longest form ESC C takes

// The widths of the fixed pitches, before double width; condensed makes 10 cpi 17.14 cpi and
// 12 cpi 20 cpi, and leaves 15 cpi as it is.
int pitchWidth(int pitch, bool condensed) {
  // In units, 12 per inch is 180, or 108 condensed; 15 is 144; any other pitch counts as 10 per
  // inch, 216 or 126. The product 2160 * 7 comes before the division, since 7 / 120 alone would be
  // 0.
  switch (pitch) {
    case 12:
      return condensed ? kUnitsPerInch / 20 : kUnitsPerInch / 12;
    case 15:
      return kUnitsPerInch / 15;
    default:
      return condensed ? kUnitsPerInch * 7 / 120 : kUnitsPerInch / 10;
  }
}

}  // namespace

PageBuilder::PageBuilder(const Model& model, PageSink sink, std::size_t maxPageBytes)
    : model_(model),
      sink_(std::move(sink)),
      maxPageBytes_(maxPageBytes),
      state_(initialState(model)) {
  // The page carries its size from the start, not just at ejection, because it can be read while
  // still being printed.
  page_.width = model_.paperWidth;
  page_.length = state_.pageLength;
  lineX_ = state_.x;
}

// The unit of margins and horizontal tabs. It leaves out double width, character spacing and any
// motion index, and proportional text counts in columns of 1/10 inch.
int PageBuilder::columnWidth() const {
  if (state_.proportional) return kUnitsPerInch / 10;
  return pitchWidth(state_.pitch, state_.condensed);
}

// A motion index replaces the whole computation, double width included. Otherwise the extra space
// is added before doubling, so it doubles too: 10 per inch in draft with a character space of 3 on
// the 24-pin gives 216 + 3 * 18 = 270, or 540 in double width.
int PageBuilder::advanceOf(char32_t character) const {
  if (state_.motionIndex > 0) return state_.motionIndex;
  int width;
  if (state_.scalableAdvance > 0 && !state_.proportional) {
    width = state_.scalableAdvance;
    if (state_.condensed) width = width / 2;
  } else if (state_.proportional) {
    width = proportionalWidth360(character) * (kUnitsPerInch / 360);
    // 7/12 is the ratio condensing gives the 10 per inch pitch: 216 becomes 126.
    if (state_.condensed) width = width * 7 / 12;
  } else {
    width = pitchWidth(state_.pitch, state_.condensed);
  }
  const int space =
      state_.characterSpace * (state_.letterQuality ? model_.spaceUnitLq : model_.spaceUnitDraft);
  const int factor = state_.doubleWidth || state_.doubleWidthLine ? 2 : 1;
  return (width + space) * factor;
}

// Reserves room for a mark, or refuses and changes nothing. The test subtracts so that a large
// size cannot wrap around; it relies on pageBytes_ staying within maxPageBytes_.
bool PageBuilder::take(std::size_t bytes) {
  if (bytes > maxPageBytes_ - pageBytes_) return false;
  pageBytes_ += bytes;
  return true;
}

// Marks already on the page are out of reach of cancelLine() from here on. Call it after the move:
// an ejection on the way empties the lists whose sizes it records.
void PageBuilder::lineEnded() {
  lineGlyphs_ = page_.glyphs.size();
  lineImages_ = page_.images.size();
  lineX_ = state_.x;
}

// Sends the page out even if it is blank; finishPage() is where blank pages are held back. It
// leaves state_.y alone, so the caller sets the new position.
void PageBuilder::ejectPage() {
  state_.doubleHeightHeld = false;
  page_.width = model_.paperWidth;
  page_.length = state_.pageLength;
  // The fresh page and its counters are in place before the sink runs, so the sink gets a page
  // that nothing here refers to any more.
  Page done = std::exchange(page_, Page{});
  page_.width = model_.paperWidth;
  page_.length = state_.pageLength;
  pageBytes_ = 0;
  ++pagesDone_;
  lineGlyphs_ = 0;
  lineImages_ = 0;
  if (sink_) sink_(std::move(done));
}

// The bottom margin itself is already off the page. With a margin of 23760 and a spacing of 360,
// the line at 23400 is the last, and the next feed ejects. What is left of the distance is not
// carried over to the new page. A distance of 0 serves to eject when a changed margin has left the
// position too low.
void PageBuilder::down(int distance) {
  const long long y = static_cast<long long>(state_.y) + distance;
  if (y >= state_.bottomMargin) {
    ejectPage();
    state_.y = state_.topMargin;
  } else {
    state_.y = static_cast<int>(y);
  }
}

void PageBuilder::reset() {
  // The paper does not move on a reset: with marks on the page the position stays, and on a blank
  // page it returns to the top. If the restored page length ends above the position, the page goes
  // out.
  const int y = page_.empty() ? 0 : state_.y;
  state_ = initialState(model_);
  state_.y = y;
  page_.length = state_.pageLength;
  if (state_.y >= state_.bottomMargin) down(0);
  lineEnded();
}

void PageBuilder::print(std::uint8_t code, char32_t character, bool italic) {
  int advance = advanceOf(character);
  // The second condition lets a character wider than the whole line print at the left margin,
  // instead of feeding a blank line first.
  if (state_.x + advance > state_.rightMargin && state_.x > state_.leftMargin) {
    lineFeed();  // the line is full: the printer starts the next one, which ends SO
    // lineFeed() has ended one-line double width, so the advance may have halved, for example from
    // 432 to 216.
    advance = advanceOf(character);
  }
  if (take(sizeof(Glyph))) {
    Glyph glyph;
    glyph.x = state_.x;
    glyph.y = state_.y;
    glyph.character = character;
    glyph.code = code;
    glyph.face = state_.letterQuality ? state_.typeface : Typeface::Draft;
    const bool ownPitch =
        state_.proportional || state_.scalableAdvance > 0 || state_.motionIndex > 0;
    glyph.pitch = static_cast<std::uint8_t>(ownPitch ? 0 : state_.pitch);
    glyph.halfPoints = static_cast<std::uint16_t>(state_.halfPoints);
    glyph.widthFactor = state_.doubleWidth || state_.doubleWidthLine ? 2 : 1;
    // While the hold is set, glyphs on the top margin's line keep normal height. The first glyph
    // on another line releases it, as ejectPage() does.
    if (state_.y != state_.topMargin) state_.doubleHeightHeld = false;
    glyph.heightFactor = state_.doubleHeight && !state_.doubleHeightHeld ? 2 : 1;
    std::uint16_t style = 0;
    if (state_.emphasized) style |= kEmphasized;
    if (state_.doubleStrike) style |= kDoubleStrike;
    if (state_.italic || italic) style |= kItalic;
    if (state_.underline) style |= kUnderline;
    if (state_.strikethrough) style |= kStrikethrough;
    if (state_.overscore) style |= kOverscore;
    // Double is a property of the score lines, so the bit is set when at least one of them is
    // drawn.
    if (state_.doubleScore && (state_.underline || state_.strikethrough || state_.overscore)) {
      style |= kDoubleScore;
    }
    if (state_.outline) style |= kOutline;
    if (state_.shadow) style |= kShadow;
    if (state_.script == Script::Superscript) style |= kSuperscript;
    if (state_.script == Script::Subscript) style |= kSubscript;
    if (state_.condensed && (state_.proportional || state_.pitch != 15)) style |= kCondensed;
    glyph.style = style;
    glyph.colour = state_.colour;
    glyph.advance = advance;
    glyph.height = model_.characterHeight * glyph.heightFactor;
    page_.glyphs.push_back(glyph);
  } else {
    ++droppedMarks_;
  }
  // A dropped glyph moves the position as well, so that line and page breaks fall where they would
  // have without the limit.
  state_.x += advance;
}

// Without automatic line feed y stays, and what follows overprints the line. lineEnded() still
// runs, so a later cancelLine() keeps the text printed before the return.
void PageBuilder::carriageReturn() {
  if (model_.autoLineFeed) return lineFeed();
  state_.x = state_.leftMargin;
  lineEnded();
}

void PageBuilder::lineFeed() {
  state_.x = state_.leftMargin;
  state_.doubleWidthLine = false;
  down(state_.lineSpacing);
  lineEnded();
}

void PageBuilder::formFeed() {
  state_.x = state_.leftMargin;
  state_.doubleWidthLine = false;
  ejectPage();
  state_.y = state_.topMargin;
  lineEnded();
}

void PageBuilder::verticalTab() {
  if (state_.verticalTabCount == 0) return lineFeed();
  // Takes the first stop in list order that lies strictly below the position: with stops at 1800
  // and 3600, a tab at 1800 goes to 3600. Stops are measured from the top of the page, not from
  // the top margin.
  for (int i = 0; i < state_.verticalTabCount; ++i) {
    const int tab = state_.verticalTabs[i];
    if (tab > state_.y && tab < state_.bottomMargin) {
      state_.x = state_.leftMargin;
      state_.doubleWidthLine = false;
      state_.y = tab;
      lineEnded();
      return;
    }
  }
  formFeed();  // no stop left on this page: the next page's first line
}

void PageBuilder::horizontalTab() {
  const int width = columnWidth();
  for (int i = 0; i < state_.tabCount; ++i) {
    // Stops are kept as column numbers and measured with the pitch in force now: column 8 is 1728
    // units from the margin at 10 per inch and 1440 at 12. If the next stop lies past the right
    // margin, the position stays.
    const int stop = state_.leftMargin + state_.tabColumns[i] * width;
    if (stop > state_.x) {
      if (stop <= state_.rightMargin) state_.x = stop;
      return;
    }
  }
}

// Steps back by the width of a space, whatever was printed last, and does nothing if that would
// cross the left margin. The glyph stays on the page, ready to be overprinted.
void PageBuilder::backspace() {
  const int width = advanceOf(U' ');
  if (state_.x - width >= state_.leftMargin) state_.x -= width;
}

void PageBuilder::cancelLine() {
  pageBytes_ -= (page_.glyphs.size() - lineGlyphs_) * sizeof(Glyph);
  page_.glyphs.resize(lineGlyphs_);
  // Image sizes must be read before the resize below discards them. These images hold nothing from
  // earlier lines, because beginImage() does not extend an image older than lineImages_.
  for (std::size_t i = lineImages_; i < page_.images.size(); ++i) {
    pageBytes_ -= sizeof(BitImage) + page_.images[i].columns.size();
  }
  page_.images.resize(lineImages_);
  state_.x = lineX_;
}

// Unlike lineFeed(), keeps x and one-line double width.
void PageBuilder::feed(int distance) {
  down(distance);
  lineEnded();
}

void PageBuilder::reverseFeed(int distance) {
  // Stops at the top margin; a page already ejected cannot be reached again.
  state_.y = std::max(state_.topMargin, state_.y - distance);
  lineEnded();
}

void PageBuilder::setAbsoluteX(int offset) {
  const long long x = static_cast<long long>(state_.leftMargin) + offset;
  if (x <= state_.rightMargin) state_.x = static_cast<int>(x);
}

// A move that would leave the margins is ignored whole, not cut short at the margin.
void PageBuilder::moveX(int distance) {
  const long long x = static_cast<long long>(state_.x) + distance;
  if (x >= state_.leftMargin && x <= state_.rightMargin) state_.x = static_cast<int>(x);
}

// Measured from the top margin. A target outside the page area is ignored and ejects nothing,
// unlike a feed through down(), but the line counts as ended either way.
void PageBuilder::setAbsoluteY(int offset) {
  const long long y = static_cast<long long>(state_.topMargin) + offset;
  if (offset >= 0 && y < state_.bottomMargin) state_.y = static_cast<int>(y);
  lineEnded();
}

void PageBuilder::moveY(int distance) {
  const long long y = static_cast<long long>(state_.y) + distance;
  if (y >= state_.topMargin && y < state_.bottomMargin) state_.y = static_cast<int>(y);
  lineEnded();
}

// Sets both margins back to the full page. A blank page starts again at its top; one with marks
// keeps its position, and is ejected if the new length ends above it.
void PageBuilder::setPageLength(int length) {
  if (length <= 0 || length > kMaxPageLength) return;
  state_.pageLength = length;
  state_.topMargin = 0;
  state_.bottomMargin = length;
  if (page_.empty()) state_.y = 0;
  page_.length = length;
  if (state_.y >= state_.bottomMargin) down(0);
  lineEnded();
}

void PageBuilder::setBottomMarginLines(int lines) {
  // Counted up from the page's end with the spacing of this moment: 3 lines of 360 on a page of
  // 23760 put the margin at 22680, and a later spacing change does not move it.
  const long long bottom = state_.pageLength - static_cast<long long>(lines) * state_.lineSpacing;
  if (lines > 0 && bottom > state_.topMargin) state_.bottomMargin = static_cast<int>(bottom);
}

void PageBuilder::cancelBottomMargin() { state_.bottomMargin = state_.pageLength; }

void PageBuilder::setPageFormat(int top, int bottom) {
  // A bad pair is refused before anything is stored, so the margins keep top < bottom <= page
  // length.
  if (top < 0 || top >= bottom || bottom > state_.pageLength) return;
  state_.topMargin = top;
  state_.bottomMargin = bottom;
  if (page_.empty() && state_.y < top) state_.y = top;
  if (state_.y >= state_.bottomMargin) down(0);
  lineEnded();
}

void PageBuilder::setLeftMargin(int columns) {
  const long long left = model_.printableLeft + static_cast<long long>(columns) * columnWidth();
  // At least one column must remain between the margins.
  if (left + columnWidth() > state_.rightMargin) return;
  // Must be read before the margin changes. A position at the start of the line follows the margin
  // either way; one further along moves only if the new margin has passed it. lineX_ is adjusted
  // too, so that cancelLine() does not return to a place left of the margin.
  const bool atLineStart = state_.x == state_.leftMargin;
  state_.leftMargin = static_cast<int>(left);
  if (atLineStart || state_.x < state_.leftMargin) state_.x = state_.leftMargin;
  if (lineX_ < state_.leftMargin || atLineStart) lineX_ = state_.x;
}

void PageBuilder::setRightMargin(int columns) {
  // Counted from the first printable column, not from the left margin. On the 24-pin at 10 per
  // inch, 80 columns end at 540 + 17280 = 17820, the widest allowed, and 81 are refused.
  const long long right = model_.printableLeft + static_cast<long long>(columns) * columnWidth();
  if (right - columnWidth() < state_.leftMargin) return;
  if (right > model_.printableLeft + model_.printableWidth) return;
  state_.rightMargin = static_cast<int>(right);
}

// Replaces the whole list; an empty one clears all stops, and stops beyond kMaxTabs are ignored.
void PageBuilder::setTabs(std::span<const std::uint8_t> columns) {
  state_.tabColumns = {};
  state_.tabCount =
      static_cast<std::uint8_t>(std::min<std::size_t>(columns.size(), PrinterState::kMaxTabs));
  std::copy_n(columns.begin(), state_.tabCount, state_.tabColumns.begin());
}

void PageBuilder::setVerticalTabs(std::span<const std::uint8_t> lines) {
  state_.verticalTabs = {};
  state_.verticalTabCount = static_cast<std::uint8_t>(
      std::min<std::size_t>(lines.size(), PrinterState::kMaxVerticalTabs));
  for (int i = 0; i < state_.verticalTabCount; ++i) {
    // Stored as a distance, so a later change of line spacing leaves vertical stops where they
    // are, whereas horizontal stops follow the pitch.
    state_.verticalTabs[i] = lines[i] * state_.lineSpacing;
  }
}

void PageBuilder::beginImage(const Density& density, int columns) {
  image_.advance = columns * density.columnPitch;
  image_.kept = false;
  const int bytesPerColumn = (density.dotsPerColumn + 7) / 8;
  const int room = state_.rightMargin - state_.x;
  // Rounds up, so a column that starts before the right margin is kept: room for 100 units at a
  // pitch of 12 gives (100 + 11) / 12 = 9 columns, the ninth starting at 96. The advance above
  // still covers the full width sent.
  const int fit = room <= 0 ? 0 : (room + density.columnPitch - 1) / density.columnPitch;
  image_.keep = static_cast<std::size_t>(std::min(columns, fit)) * bytesPerColumn;
  if (image_.keep == 0) return;
  // A band sent in pieces (blank stretches skipped, long rows split) continues the image before
  // it when it starts where that one ends, on the same line.
  if (page_.images.size() > lineImages_) {
    BitImage& last = page_.images.back();
    if (last.y == state_.y && last.columnPitch == density.columnPitch &&
        last.dotPitch == density.dotPitch && last.dotsPerColumn == density.dotsPerColumn &&
        last.columns.size() % bytesPerColumn == 0 &&
        last.x + last.columnCount() * last.columnPitch == state_.x) {
      // Extending an image costs its data alone; the struct was paid for when the image was
      // created. The whole piece is reserved now, before any data arrives.
      if (!take(image_.keep)) {
        ++droppedMarks_;
        return;
      }
      image_.index = page_.images.size() - 1;
      image_.start = last.columns.size();
      image_.isNew = false;
      image_.kept = true;
      last.columns.reserve(image_.start + image_.keep);
      return;
    }
  }
  if (!take(sizeof(BitImage) + image_.keep)) {
    ++droppedMarks_;
    return;
  }
  BitImage& image = page_.images.emplace_back();
  image.x = state_.x;
  image.y = state_.y;
  image.columnPitch = density.columnPitch;
  image.dotPitch = density.dotPitch;
  image.dotsPerColumn = density.dotsPerColumn;
  image.dotDiameter = model_.dotDiameter;
  image.columns.reserve(image_.keep);
  image_.index = page_.images.size() - 1;
  image_.start = 0;
  image_.isNew = true;
  image_.kept = true;
}

// Blocks may be of any size: keep counts the bytes still wanted, and whatever comes after them,
// such as columns past the right margin, is dropped.
void PageBuilder::imageData(std::span<const std::uint8_t> bytes) {
  if (!image_.kept || image_.keep == 0) return;
  const std::size_t n = std::min(image_.keep, bytes.size());
  auto& columns = page_.images[image_.index].columns;
  columns.insert(columns.end(), bytes.begin(), bytes.begin() + n);
  image_.keep -= n;
}

// The position moves by the full advance up to the right margin, whether the image was kept,
// clipped or dropped.
void PageBuilder::endImage() {
  image_.kept = false;
  if (state_.x < state_.rightMargin) {
    state_.x = static_cast<int>(
        std::min<long long>(static_cast<long long>(state_.x) + image_.advance, state_.rightMargin));
  }
}

// Puts the list and the budget back as they were before the begin call. Bytes received plus bytes
// still awaited equal what was reserved: of 12 reserved, 5 received and 7 in keep give back 12. A
// new mark also returns its struct and is removed with pop_back(), which is right because the mark
// being received is the last in its list.
template <typename Mark>
void PageBuilder::abandon(std::vector<Mark>& marks, std::vector<std::uint8_t> Mark::*data,
                          Receiving& receiving) {
  if (!receiving.kept) return;
  receiving.kept = false;
  std::vector<std::uint8_t>& bytes = marks[receiving.index].*data;
  pageBytes_ -= bytes.size() - receiving.start + receiving.keep;
  if (receiving.isNew) {
    pageBytes_ -= sizeof(Mark);
    marks.pop_back();
  } else {
    bytes.resize(receiving.start);
  }
}

void PageBuilder::abandonImage() { abandon(page_.images, &BitImage::columns, image_); }

// Finds or creates the raster that takes the bytes, and returns whether there is one. Unlike bit
// images, rasters join across lines: 24 rows at a pitch of 6 from y = 0 are continued by one
// starting at y = 144, if x, width, pitches and colour agree.
bool PageBuilder::startRaster(int x, int y, int columnPitch, int rowPitch, int width,
                              std::size_t bytes) {
  raster_.kept = false;
  raster_.keep = bytes;
  if (bytes == 0 || width <= 0) return false;
  // Drivers send a picture a row or a band at a time, each below the one before: one raster.
  if (!page_.rasters.empty()) {
    RasterImage& last = page_.rasters.back();
    if (last.x == x && last.width == width && last.columnPitch == columnPitch &&
        last.colour == state_.colour && last.rowPitch == rowPitch &&
        last.rows.size() % last.bytesPerRow() == 0 &&
        static_cast<long long>(last.y) + static_cast<long long>(last.rowCount()) * rowPitch == y) {
      if (!take(bytes)) {
        ++droppedMarks_;
        return false;
      }
      raster_.index = page_.rasters.size() - 1;
      raster_.start = last.rows.size();
      raster_.isNew = false;
      raster_.kept = true;
      return true;
    }
  }
  if (!take(sizeof(RasterImage) + bytes)) {
    ++droppedMarks_;
    return false;
  }
  RasterImage& raster = page_.rasters.emplace_back();
  raster.x = x;
  raster.y = y;
  raster.columnPitch = columnPitch;
  raster.rowPitch = rowPitch;
  raster.width = width;
  raster.colour = state_.colour;
  raster_.index = page_.rasters.size() - 1;
  raster_.start = 0;
  raster_.isNew = true;
  raster_.kept = true;
  return true;
}

void PageBuilder::beginRaster(int columnPitch, int rowPitch, int width, int rows) {
  // Set before the outcome is known, so that a raster dropped for lack of room still moves the
  // position in endRaster().
  raster_.advance = width * columnPitch;
  const std::size_t bytes = static_cast<std::size_t>((width + 7) / 8) * std::max(rows, 0);
  if (startRaster(state_.x, state_.y, columnPitch, rowPitch, width, bytes)) {
    // Done here and not in startRaster(), because rasterRow() comes through there with a single
    // row, and an exact reserve for each row could make the vector reallocate each time.
    page_.rasters[raster_.index].rows.reserve(raster_.start + bytes);
  }
}

void PageBuilder::rasterData(std::span<const std::uint8_t> bytes) {
  if (!raster_.kept || raster_.keep == 0) return;
  const std::size_t n = std::min(raster_.keep, bytes.size());
  auto& rows = page_.rasters[raster_.index].rows;
  rows.insert(rows.end(), bytes.begin(), bytes.begin() + n);
  raster_.keep -= n;
}

// Writes a run of one byte value directly, under the same limit as rasterData(), so that a run
// longer than the raster is cut off.
void PageBuilder::rasterRepeat(std::uint8_t byte, std::size_t times) {
  if (!raster_.kept || raster_.keep == 0) return;
  const std::size_t n = std::min(raster_.keep, times);
  auto& rows = page_.rasters[raster_.index].rows;
  rows.insert(rows.end(), n, byte);
  raster_.keep -= n;
}

void PageBuilder::endRaster() {
  // A raster sent short (its data ended by the next command's bytes read as data) keeps whole
  // rows only, so that the rows after it still join in their places.
  if (raster_.kept && raster_.keep > 0) {
    rasterRepeat(0, raster_.keep);
  }
  raster_.kept = false;
  // Limited by the paper's width, where a bit image stops at the right margin. Clearing the
  // advance afterwards keeps a second call from moving the position again.
  state_.x = static_cast<int>(
      std::min<long long>(static_cast<long long>(state_.x) + raster_.advance, model_.paperWidth));
  raster_.advance = 0;
}

// Places one complete row at a given position without moving the print position. Rows off the page
// are ignored and not counted as dropped. The width is taken in whole bytes, so 3 bytes make 24
// dots.
void PageBuilder::rasterRow(int x, int y, int columnPitch, int rowPitch,
                            std::span<const std::uint8_t> row) {
  if (y < 0 || y >= state_.pageLength) return;
  const int width = static_cast<int>(row.size()) * 8;
  if (!startRaster(x, y, columnPitch, rowPitch, width, row.size())) return;
  rasterData(row);
  raster_.kept = false;
}

void PageBuilder::abandonRaster() { abandon(page_.rasters, &RasterImage::rows, raster_); }

// A blank page is not sent, so calling this twice in a row ejects one page at most.
void PageBuilder::finishPage() {
  if (page_.empty()) return;
  formFeed();
}

}  // namespace quill::escp
