# The systemd-tmpfiles entry for the runtime folders. Paths.h names the same
# folders and the installed file (a test checks that they agree).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tmpfiles/morvane-qp40.conf
        DESTINATION ${QP40_TMPFILES_DIR})
