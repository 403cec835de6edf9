# Fails when a source of a library the screens are built from includes a
# header of the terminal end: screens never see the terminal. Run as a test
# with -DSOURCE_DIR=<the project's root>.
set(offenders "")
foreach(folder IN ITEMS console textlib savedata pilot editor)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    # The program's entry is the one place the terminal end is attached.
    if(source STREQUAL "${SOURCE_DIR}/editor/main.cpp")
      continue()
    endif()
    file(STRINGS "${source}" hits REGEX "#include[ \t]+\"terminal/")
    if(hits)
      list(APPEND offenders "${source}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " shown)
  message(FATAL_ERROR "a screen's library includes the terminal end:\n  ${shown}")
endif()
message(STATUS "no screen's library includes the terminal end")
