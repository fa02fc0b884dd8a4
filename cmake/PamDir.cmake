# qp40_pam_dir(<out> <prefix> <override>): the folder of PAM's service files
# for an install into <prefix> (cmake/InstallDirs.cmake says why); an
# absolute <override> wins. Included at configure time and by the install
# script, which knows the prefix given to `cmake --install --prefix`.
function(qp40_pam_dir out prefix override)
  if(IS_ABSOLUTE "${override}")
    set(${out} "${override}" PARENT_SCOPE)
  elseif(prefix STREQUAL "/usr")
    set(${out} "/etc/pam.d" PARENT_SCOPE)
  else()
    set(${out} "${prefix}/etc/pam.d" PARENT_SCOPE)
  endif()
endfunction()
