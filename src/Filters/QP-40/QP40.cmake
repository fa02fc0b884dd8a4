# The QP-40 model profile, part of the filter library (src/Filters/Common/Filter.cmake).
target_sources(qp40_filter PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PhotoPrinterDeviceQP40.cpp)
target_include_directories(qp40_filter PUBLIC ${CMAKE_CURRENT_LIST_DIR})
