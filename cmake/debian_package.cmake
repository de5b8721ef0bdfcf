# Run by CPack on the staged files of the Debian packages before they are packed, once for all of
# them (each component is staged in a folder of its own): the programs stripped of what Debian's
# own packages drop too, the manual pages gzipped, and the copyright file and changelog that
# every Debian package carries, with the package's lintian overrides when it has any. gzip -n and
# a changelog dated by SOURCE_DATE_EPOCH when set keep the packages the same on every build.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(readable FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ DIRECTORY_PERMISSIONS
             OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT package OR NOT IS_DIRECTORY "${stage}")
    message(FATAL_ERROR "component ${component}: no package name or nothing staged in ${stage}")
  endif()

  # CPack has stripped the debug information; the compiler's version notes (.comment) stay unless
  # asked for, as dh_strip does.
  file(GLOB programs "${stage}/bin/*")
  file(GLOB_RECURSE modules "${stage}/lib/*.so")
  list(FILTER modules INCLUDE REGEX "/quillmnu/modules/[^/]+\\.so$")
  list(APPEND programs ${modules})
  foreach(program ${programs})
    execute_process(COMMAND "${CPACK_QUILLMNU_STRIP}" --remove-section=.comment
                            --remove-section=.note "${program}" RESULT_VARIABLE failed)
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

  # What lintian is told to let pass, each with its reason (Debian policy: the package's own
  # overrides), from cmake/lintian-overrides/PACKAGE.
  set(overrides "${CPACK_QUILLMNU_SOURCE_DIR}/cmake/lintian-overrides/${package}")
  if(EXISTS "${overrides}")
    set(folder "${stage}/share/lintian/overrides")
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${overrides}" "${folder}/${package}")
    file(CHMOD_RECURSE "${stage}/share/lintian" ${readable})
  endif()

  set(docs "${stage}/share/doc/${package}")
  file(MAKE_DIRECTORY "${docs}")
  file(COPY_FILE "${CPACK_QUILLMNU_SOURCE_DIR}/doc/copyright" "${docs}/copyright")
  file(WRITE "${docs}/changelog.Debian"
       "${package} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; "
       "urgency=medium\n\n  * Built from the ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION} "
       "sources.\n\n -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
  execute_process(COMMAND gzip -9nf "${docs}/changelog.Debian" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip changelog.Debian failed")
  endif()
  file(CHMOD_RECURSE "${stage}/share/doc" ${readable})
endforeach()
