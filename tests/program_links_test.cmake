# Fails when the menu program asks the dynamic linker for anything but the C and C++ runtimes:
# PAPPL belongs to quillmnu-printer-app alone, and libcups and cairo are loaded only when a
# destination needs them.
# Run as: cmake -DPROGRAM=<path> -P program_links_test.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND readelf -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
set(faults "")
foreach(entry ${needed})
  string(REGEX REPLACE "^Shared library: \\[([^]]+)\\]$" "\\1" library "${entry}")
  # A sanitizer build brings its runtimes in (libasan, libubsan).
  if(NOT library MATCHES "^(libc|libm|libstdc\\+\\+|libgcc_s|ld-linux[-a-z0-9_]*|libasan|libubsan)\\.so")
    list(APPEND faults "${PROGRAM} links ${library}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the menu program links only the C and C++ runtimes")
