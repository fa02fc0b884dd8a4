# cmake -DDESKTOP=<entry> -P CheckDesktopLanguages.cmake
# Every text a user reads in the desktop entry is there in every language of
# the driver, so a menu search finds it by its local words too.
file(READ ${DESKTOP} text)
set(missing)
foreach(key Name GenericName Comment Keywords)
  foreach(lang de fr es it ja zh_CN)
    string(FIND "${text}" "\n${key}[${lang}]=" at)
    if(at EQUAL -1)
      list(APPEND missing "${key}[${lang}]")
    endif()
  endforeach()
endforeach()
if(missing)
  message(FATAL_ERROR "desktop entry lacks: ${missing}")
endif()
