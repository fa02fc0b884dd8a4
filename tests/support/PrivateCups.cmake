# Integration harness: child processes, a private cupsd with the driver
# installed, and photo-like test pictures. Shared by the end-to-end test and
# the demo's print program.
add_library(qp40_private_cups STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Subprocess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrivateCups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmulatedRig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestPhotos.cpp)
target_include_directories(qp40_private_cups PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qp40_private_cups PUBLIC qp40_paths cups png16)
target_compile_definitions(qp40_private_cups PUBLIC
  QP40_STANDIN_PHOTO_FILTER="${CMAKE_CURRENT_LIST_DIR}/standins/imagetoqp40")
# The emulated rig's private tree gets the built photo filter (see RigConfig).
if(TARGET imagetoqp40)
  target_compile_definitions(qp40_private_cups PUBLIC
    QP40_BUILT_PHOTO_FILTER="$<TARGET_FILE:imagetoqp40>"
    QP40_PHOTO_TYPES="${PROJECT_SOURCE_DIR}/src/Filters/ImageToQp40/qp40-photo.types")
  add_dependencies(qp40_private_cups imagetoqp40)
endif()

# The harness and the PPD under a real cupsd, with stand-in filter and backend.
qp40_add_test(private_cups_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrivateCupsTest.cpp
  LIBS qp40_private_cups)
target_compile_definitions(private_cups_test PRIVATE
  QP40_PPD_GZ="${PROJECT_BINARY_DIR}/packaging/QP-40.gz")
add_dependencies(private_cups_test qp40_ppd)
