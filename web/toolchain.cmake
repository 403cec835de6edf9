# The web preset's toolchain: emscripten's own CMake toolchain file, found
# wherever emscripten is installed (Debian's package, or an emsdk whose em-config
# is on PATH), so the preset names no folder of one machine.
find_program(QUILON_EM_CONFIG em-config)
if(NOT QUILON_EM_CONFIG)
  message(FATAL_ERROR "The web edition is built with emscripten, and em-config is not on PATH: "
    "install it (on Debian: apt-get install emscripten).")
endif()
execute_process(COMMAND ${QUILON_EM_CONFIG} EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE QUILON_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE QUILON_EM_CONFIG_RESULT)
if(NOT QUILON_EM_CONFIG_RESULT EQUAL 0 OR NOT EXISTS
   "${QUILON_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "em-config did not name an emscripten with its CMake toolchain file "
    "(it said '${QUILON_EMSCRIPTEN_ROOT}').")
endif()
include("${QUILON_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
