/*
 * Overlays the model's values on PrinterState's member defaults, so a field not assigned here,
 * such as y or pitch, keeps its initializer.
 */
#include "escp/printer_state.h"

namespace quill::escp {

PrinterState initialState(const Model& model) {
  PrinterState state;
  state.lineSpacing = model.lineSpacing;
  state.pageLength = model.pageLength;
  state.bottomMargin = model.pageLength;
  state.leftMargin = model.printableLeft;
  state.rightMargin = model.printableLeft + model.printableWidth;
  state.x = state.leftMargin;
  // A stop every eight columns, as many as fit.
  for (int column = 8; column <= 255 && state.tabCount < PrinterState::kMaxTabs; column += 8) {
    // Columns 8 to 248 give 31 stops; 256 would overflow the byte.
    state.tabColumns[state.tabCount++] = static_cast<std::uint8_t>(column);
  }
  state.table = model.table;
  // Italic is already in slot 0; another table replaces slot 1's Pc437, keeping table equal to
  // tableSlots[tableSlot].
  state.tableSlot = model.table == CharacterTable::Italic ? 0 : 1;
  state.tableSlots[state.tableSlot] = model.table;
  state.letterQuality = model.letterQuality;
  state.typeface = model.typeface;
  return state;
}

}  // namespace quill::escp
