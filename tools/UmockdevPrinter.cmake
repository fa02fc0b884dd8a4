# The emulated printer's USB attachment lives with the printer model.
include(${CMAKE_CURRENT_SOURCE_DIR}/EmulatedPrinter/Umockdev.cmake)
