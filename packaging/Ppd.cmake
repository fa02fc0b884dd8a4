# The queue's PPD: compressed into the build tree as QP-40.gz (the name CUPS
# and the status daemon know it by) and installed in CUPS's model folder
# (Paths.h kCupsModelLink), where lpadmin -m morvane/QP-40.gz finds it.
set(QP40_PPD_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/QP-40.ppd)
set(QP40_PPD_GZ ${CMAKE_CURRENT_BINARY_DIR}/QP-40.gz)

# -n keeps the archive free of the time stamp, so rebuilds are byte-identical.
add_custom_command(
  OUTPUT ${QP40_PPD_GZ}
  COMMAND gzip -n -9 -c ${QP40_PPD_SOURCE} > ${QP40_PPD_GZ}
  DEPENDS ${QP40_PPD_SOURCE}
  COMMENT "Compressing QP-40.ppd"
  VERBATIM)
add_custom_target(qp40_ppd ALL DEPENDS ${QP40_PPD_GZ})

# Only there: cups-driverd lists /usr/share/ppd too (as lsb/usr/...), so a
# second copy or a link would show the model twice in lpinfo -m.
install(FILES ${QP40_PPD_GZ} DESTINATION ${QP40_CUPS_DATA_DIR}/model/morvane)

if(QP40_TESTS)
  # cupstestppd checks the PPD with the built filter installed under a
  # private root, so a missing or misnamed filter is an error.
  set(QP40_PPD_FILTER "")
  if(TARGET rastertoqp40)
    set(QP40_PPD_FILTER $<TARGET_FILE:rastertoqp40>)
  endif()
  set(QP40_PPD_PHOTO_FILTER "")
  if(TARGET imagetoqp40)
    set(QP40_PPD_PHOTO_FILTER $<TARGET_FILE:imagetoqp40>)
  endif()
  add_test(NAME PpdPassesCupstestppd
           COMMAND ${CMAKE_COMMAND} -DPPD=${QP40_PPD_GZ} -DFILTER=${QP40_PPD_FILTER}
                   -DPHOTO_FILTER=${QP40_PPD_PHOTO_FILTER}
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/cupstestppd-root
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/check/CheckPpd.cmake)
  set_tests_properties(PpdPassesCupstestppd PROPERTIES LABELS unit)
endif()
