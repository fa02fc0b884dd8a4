# The printer application's unit, installed with the program (built in
# src/PrinterApp) and never enabled by an install (see the unit).
if(TARGET qp40-printer-app)
  qp40_service_unit(qp40-printer-app.service QP40_PRINTER_APP_PROGRAM qp40-printer-app
                    "${QP40_INSTALL_PREFIX}/bin/qp40-printer-app")
endif()
# Its PAM service: how administrators of the web interface and of IPP sign in.
# Its folder follows the prefix given when installing (cmake/InstallDirs.cmake).
if(TARGET qp40-printer-app)
  # file(INSTALL) puts DESTDIR in front itself.
  install(CODE "
    include(\"${PROJECT_SOURCE_DIR}/cmake/PamDir.cmake\")
    qp40_pam_dir(pam_dir \"\${CMAKE_INSTALL_PREFIX}\" \"${QP40_PAM_DIR}\")
    file(INSTALL DESTINATION \"\${pam_dir}\" TYPE FILE
         RENAME qp40-printer-app FILES \"${CMAKE_CURRENT_LIST_DIR}/qp40-printer-app.pam\")")
endif()
