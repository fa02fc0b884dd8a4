# The ICC table cache's boot-time unit, installed with the tool it starts
# (the tool itself is built with the filter).
set(QP40_ICC_CACHE_PROGRAM "${QP40_INSTALL_PREFIX}/lib/morvane/qp40/qp40-icc-cache")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qp40-icc-cache.service.in
               ${CMAKE_CURRENT_BINARY_DIR}/qp40-icc-cache.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qp40-icc-cache.service DESTINATION /lib/systemd/system)

# systemd-analyze checks the unit with the built tool in the installed
# one's place; any message fails.
if(QP40_TESTS AND TARGET qp40-icc-cache)
  set(QP40_ICC_CACHE_PROGRAM "$<TARGET_FILE:qp40-icc-cache>")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/qp40-icc-cache.service.in
                 ${CMAKE_CURRENT_BINARY_DIR}/verify/qp40-icc-cache.service.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/verify/qp40-icc-cache.service
       INPUT ${CMAKE_CURRENT_BINARY_DIR}/verify/qp40-icc-cache.service.in)
  add_test(NAME icc_cache_unit_verify
           COMMAND sh -c "out=$(systemd-analyze verify \"$0\" 2>&1); rc=$?; echo \"$out\"; [ $rc -eq 0 ] && [ -z \"$out\" ]"
                   ${CMAKE_CURRENT_BINARY_DIR}/verify/qp40-icc-cache.service)
  set_tests_properties(icc_cache_unit_verify PROPERTIES LABELS unit)
endif()
