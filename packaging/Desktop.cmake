# Desktop integration: the printer utility's menu entry and its icon in the
# hicolor theme (the SVG and the usual bitmap sizes, drawn from it).
set(QP40_APP_ICON_SVG ${CMAKE_CURRENT_SOURCE_DIR}/icons/morvane-qp40-status.svg)
set(QP40_APP_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/hicolor)
set(QP40_APP_ICONS)
foreach(size 16 22 24 32 48 64 128 256)
  file(MAKE_DIRECTORY ${QP40_APP_ICON_DIR}/${size}x${size}/apps)
  set(png ${QP40_APP_ICON_DIR}/${size}x${size}/apps/morvane-qp40-status.png)
  qp40_render_icon(${QP40_APP_ICON_SVG} ${png} ${size})
  list(APPEND QP40_APP_ICONS ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(qp40_app_icons ALL DEPENDS ${QP40_APP_ICONS})
install(FILES ${QP40_APP_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/desktop/morvane-qp40-status.desktop
        DESTINATION share/applications)

if(QP40_TESTS)
  add_test(NAME desktop_entry_validate
           COMMAND desktop-file-validate ${CMAKE_CURRENT_SOURCE_DIR}/desktop/morvane-qp40-status.desktop)
  set_tests_properties(desktop_entry_validate PROPERTIES LABELS unit)
  add_test(NAME desktop_entry_languages
           COMMAND ${CMAKE_COMMAND} -DDESKTOP=${CMAKE_CURRENT_SOURCE_DIR}/desktop/morvane-qp40-status.desktop
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/check/CheckDesktopLanguages.cmake)
  set_tests_properties(desktop_entry_languages PROPERTIES LABELS unit)
endif()
