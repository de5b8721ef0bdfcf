# Run by CPack on the staged files of the Debian package before they are packed: the program
# stripped of what Debian's own packages drop too, the manual pages gzipped, and the copyright file
# and changelog that every Debian package carries. gzip -n and a changelog dated by
# SOURCE_DATE_EPOCH when set keep the package the same on every build.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# CPack has stripped the debug information; the compiler's version notes (.comment) stay unless
# asked for, as dh_strip does.
file(GLOB programs "${stage}/bin/*")
file(GLOB_RECURSE modules "${stage}/lib/*/modules/*.so")
list(APPEND programs ${modules})
foreach(program ${programs})
  execute_process(COMMAND "${CPACK_QUILLMNU_STRIP}" --remove-section=.comment --remove-section=.note
                          "${program}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()

file(GLOB_RECURSE pages "${stage}/share/man/*")
list(FILTER pages INCLUDE REGEX "/man[1-9]/[^/]+\\.[1-9]$")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()

# What lintian is told to let pass, each with its reason (Debian policy: the package's own overrides).
set(overrides "${stage}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_QUILLMNU_SOURCE_DIR}/cmake/lintian-overrides" "${overrides}/${CPACK_PACKAGE_NAME}")
file(CHMOD "${overrides}/${CPACK_PACKAGE_NAME}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
     WORLD_READ)

set(docs "${stage}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${docs}")
file(COPY_FILE "${CPACK_QUILLMNU_SOURCE_DIR}/doc/copyright" "${docs}/copyright")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${docs}/changelog.Debian"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; "
     "urgency=medium\n\n  * Built from the ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION} sources.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
execute_process(COMMAND gzip -9nf "${docs}/changelog.Debian" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip changelog.Debian failed")
endif()
file(CHMOD_RECURSE "${docs}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)
