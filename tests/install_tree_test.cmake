# What cmake --install puts in a prefix: the program, its manual page and its bash completion,
# each where the tools that use them look, the completion loading in bash, the preview module
# found by the installed program, and the printer application's systemd unit starting the
# program where this prefix put it (not where the build was configured to install).
# Run as: cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DLIBDIR=<lib> -DBINDIR=<bin>
#         -DHAVE_PREVIEW=<bool> -DHAVE_PRINTER_APP=<bool> -P install_tree_test.cmake
cmake_minimum_required(VERSION 3.25)
set(tmp "$ENV{TMPDIR}")
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 12 name)
set(prefix "${tmp}/quillmnu-install-${name}")
file(MAKE_DIRECTORY "${prefix}")

set(faults "")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
  list(APPEND faults "cmake --install failed: ${log}")
endif()
foreach(file bin/quillmnu share/man/man1/quillmnu.1 share/bash-completion/completions/quillmnu)
  if(NOT EXISTS "${prefix}/${file}")
    list(APPEND faults "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND "${prefix}/bin/quillmnu" --version OUTPUT_VARIABLE version
                RESULT_VARIABLE failed)
if(failed OR NOT version MATCHES "^quillmnu [0-9.]+\n")
  list(APPEND faults "the installed program's --version: ${version}")
endif()
# bash-completion loads share/bash-completion/completions/NAME on the first Tab after NAME.
function(check_completion name function)
  execute_process(
    COMMAND bash --norc --noprofile -c
            "source '${prefix}/share/bash-completion/completions/${name}' && complete -p ${name}"
    OUTPUT_VARIABLE registered RESULT_VARIABLE failed)
  if(failed OR NOT registered MATCHES "-F ${function} ${name}")
    list(APPEND faults "the installed completion registers no function for ${name}: ${registered}")
    set(faults "${faults}" PARENT_SCOPE)
  endif()
endfunction()
check_completion(quillmnu _quillmnu)
# The printer application's completion beside it, with the application.
if(HAVE_PRINTER_APP)
  check_completion(quillmnu-printer-app _quillmnu_printer_app)
endif()
# The preview module where the installed program looks for it, relative to its own folder.
if(HAVE_PREVIEW)
  if(NOT EXISTS "${prefix}/${LIBDIR}/quillmnu/modules/quillmnu-preview.so")
    list(APPEND faults "not installed: ${LIBDIR}/quillmnu/modules/quillmnu-preview.so")
  endif()
  execute_process(COMMAND "${prefix}/bin/quillmnu" --check -d "preview:${prefix}/look.pdf"
                  OUTPUT_VARIABLE check ERROR_VARIABLE check RESULT_VARIABLE failed)
  if(failed OR NOT check MATCHES "font Roman: [^\n]+\n.*ready: yes\n")
    list(APPEND faults "the installed program finds no preview module: ${check}")
  endif()
endif()
if(HAVE_PRINTER_APP)
  set(unit "${prefix}/lib/systemd/system/quillmnu-printer-app.service")
  if(NOT EXISTS "${prefix}/${BINDIR}/quillmnu-printer-app")
    list(APPEND faults "not installed: ${BINDIR}/quillmnu-printer-app")
  endif()
  if(EXISTS "${unit}")
    file(STRINGS "${unit}" starts REGEX "^ExecStart=")
  endif()
  if(NOT starts MATCHES "^ExecStart=${prefix}/${BINDIR}/quillmnu-printer-app server ")
    list(APPEND faults "the unit does not start ${prefix}/${BINDIR}/quillmnu-printer-app: ${starts}")
  endif()
endif()
file(SHA256 "${prefix}/share/man/man1/quillmnu.1" installed)
file(SHA256 "${SOURCE_DIR}/doc/quillmnu.1" source)
if(NOT installed STREQUAL source)
  list(APPEND faults "the installed manual page is not doc/quillmnu.1")
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}\n(left in ${prefix})")
endif()
file(REMOVE_RECURSE "${prefix}")
message(STATUS "the installed tree holds the programs, their manual pages, completion and unit")
