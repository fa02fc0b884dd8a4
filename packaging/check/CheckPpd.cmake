# Runs cupstestppd on the compressed PPD. With FILTER set, the filter (and
# PHOTO_FILTER, the photo filter) is put
# into a private root (owned by root, not writable by others, as cupsd wants
# it) so that cupstestppd verifies the *cupsFilter2 program really exists;
# without it (filter not built) a missing filter is only a warning.
if(NOT EXISTS "${PPD}")
  message(FATAL_ERROR "no PPD at ${PPD}")
endif()
set(args "")
if(FILTER)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/usr/lib/cups/filter")
  foreach(program IN ITEMS "${FILTER}" "${PHOTO_FILTER}")
    if(program)
      file(COPY "${program}" DESTINATION "${WORK}/usr/lib/cups/filter"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                            WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  list(APPEND args -R "${WORK}")
else()
  list(APPEND args -W filters)
endif()
execute_process(COMMAND cupstestppd ${args} "${PPD}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cupstestppd failed (${rc})")
endif()
