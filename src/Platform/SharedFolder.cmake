# The shared runtime folder: safe opening, reading, writing and markers.
add_library(qp40_shared_folder STATIC ${CMAKE_CURRENT_LIST_DIR}/SharedFolder.cpp)
target_include_directories(qp40_shared_folder PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qp40_shared_folder PUBLIC qp40_paths)
