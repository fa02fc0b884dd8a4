# Where `cmake --install` puts each kind of file. The CUPS and systemd folders
# are asked of cups-config and pkg-config; each is a cache variable, so
# -DQP40_CUPS_SERVERBIN_DIR=... (and the others) override the answer.
#
# A folder below the asking tool's own prefix is kept relative to
# CMAKE_INSTALL_PREFIX (/usr/lib/cups -> lib/cups), as is one below the root
# prefix (/lib/systemd/system -> lib/systemd/system), so
# `cmake --install --prefix DIR` and DESTDIR put every file below DIR and
# never into the system's folders. An absolute value given on the command
# line is used as it is (the Debian package keeps /lib/systemd/system).
#
# QP40_<NAME>_FULL is the folder the installed programs look in, compiled in
# through BuildConfig.h (QP40_INSTALL_PREFIX in front of a relative one).

# qp40_install_dir(<NAME> <queried folder> <the tool's prefix> <fallback> <doc>)
function(qp40_install_dir name queried tool_prefix fallback doc)
  set(dir "${fallback}")
  if(queried MATCHES "^/")
    string(REGEX REPLACE "^(${tool_prefix})?/" "" dir "${queried}")
  endif()
  set(QP40_${name} "${dir}" CACHE STRING "${doc}")
  if(IS_ABSOLUTE "${QP40_${name}}")
    set(QP40_${name}_FULL "${QP40_${name}}" PARENT_SCOPE)
  else()
    set(QP40_${name}_FULL "${QP40_INSTALL_PREFIX}/${QP40_${name}}" PARENT_SCOPE)
  endif()
endfunction()

# cups-config names no prefix of its own; Debian's CUPS is built for /usr.
find_program(QP40_CUPS_CONFIG cups-config)
set(cups_prefix "/usr")
set(cups_serverbin "")
set(cups_datadir "")
if(QP40_CUPS_CONFIG)
  foreach(what serverbin datadir)
    execute_process(COMMAND ${QP40_CUPS_CONFIG} --${what} OUTPUT_VARIABLE answer
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(answer)
      set(cups_${what} "${answer}")
    endif()
  endforeach()
endif()
qp40_install_dir(CUPS_SERVERBIN_DIR "${cups_serverbin}" "${cups_prefix}" lib/cups
                 "CUPS's program folder (filter/, backend/ below it)")
qp40_install_dir(CUPS_DATA_DIR "${cups_datadir}" "${cups_prefix}" share/cups
                 "CUPS's data folder (model/ below it)")

pkg_get_variable(systemd_prefix systemd prefix)
pkg_get_variable(systemd_unitdir systemd systemdsystemunitdir)
pkg_get_variable(systemd_tmpfilesdir systemd tmpfilesdir)
if(NOT systemd_prefix)
  set(systemd_prefix "/usr")
endif()
qp40_install_dir(SYSTEMD_UNIT_DIR "${systemd_unitdir}" "${systemd_prefix}" lib/systemd/system
                 "systemd's folder of system units")
qp40_install_dir(TMPFILES_DIR "${systemd_tmpfilesdir}" "${systemd_prefix}" lib/tmpfiles.d
                 "systemd-tmpfiles' folder of entries")

# PAM's service files. PAM reads /etc/pam.d, and the printer application
# hands PAM this folder, so as GNUInstallDirs' sysconfdir the prefix /usr
# puts its service file there; any other prefix (a scratch folder,
# /usr/local) keeps it below itself in etc/pam.d. Chosen when installing,
# so `cmake --install --prefix DIR` and DESTDIR move it too. An absolute
# -DQP40_PAM_DIR is used as it is (the Debian package, or a /usr/local
# install whose administrators sign in through /etc/pam.d).
set(QP40_PAM_DIR "" CACHE STRING
    "PAM's folder of service files, absolute (else /etc/pam.d for the prefix /usr, PREFIX/etc/pam.d for any other)")
include(${CMAKE_CURRENT_LIST_DIR}/PamDir.cmake)
qp40_pam_dir(QP40_PAM_DIR_FULL "${QP40_INSTALL_PREFIX}" "${QP40_PAM_DIR}")
