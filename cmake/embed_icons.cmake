# Writes OUTPUT, a C++ source that holds the printers' icon (printer_app/icons/printer-N.png,
# drawn by scripts/printer-icons) as bytes, with printerIcon() of src/printer_app/printer_icons.h.
# Run as: cmake -DSOURCE_DIR=<source> -DOUTPUT=<file.cc> -P embed_icons.cmake
cmake_minimum_required(VERSION 3.25)
set(text "// Made by cmake/embed_icons.cmake from printer_app/icons/: not to be edited.\n")
string(APPEND text "#include \"printer_app/printer_icons.h\"\n\nnamespace quill::printer_app {\n")
string(APPEND text "namespace {\n\n")
foreach(size 48 128 512)
  file(READ "${SOURCE_DIR}/printer_app/icons/printer-${size}.png" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  string(APPEND text "constexpr unsigned char kIcon${size}[] = {\n${bytes}};\n\n")
endforeach()
string(APPEND text "}  // namespace\n\n")
string(APPEND text "std::span<const unsigned char> printerIcon(IconSize size) {\n")
string(APPEND text "  switch (size) {\n")
string(APPEND text "    case IconSize::Small:\n      return kIcon48;\n")
string(APPEND text "    case IconSize::Medium:\n      return kIcon128;\n")
string(APPEND text "    case IconSize::Large:\n      return kIcon512;\n")
string(APPEND text "  }\n  return {};\n}\n\n}  // namespace quill::printer_app\n")
# Written only when it changes, so that nothing is rebuilt for nothing.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
