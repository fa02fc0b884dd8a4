# Bitmap icons drawn at build time from the project's SVG sources.
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
add_executable(qp40-render-icon ${PROJECT_SOURCE_DIR}/packaging/icons/RenderIcon.cpp)
target_link_libraries(qp40-render-icon PRIVATE Qt6::Gui Qt6::Svg)

# qp40_render_icon(<svg> <png> <size>): a build rule that draws <svg> at
# <size> pixels into <png>.
function(qp40_render_icon svg png size)
  add_custom_command(
    OUTPUT ${png}
    # A sanitizer build's leak report of Qt's own caches is no failure of the
    # icon. A cross build runs the renderer under its emulator.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:qp40-render-icon> ${svg} ${png} ${size}
    DEPENDS qp40-render-icon ${svg}
    VERBATIM)
endfunction()
