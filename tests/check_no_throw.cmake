# Fails when the program links the C++ exception machinery: it throws
# nothing, and a standard call that may throw (substr from a place, a
# bitset's test or set, at) brings in the unwinder, the demangler and the
# exception types, some 115 kB of code mapped into every run. Run as a test
# with -DNM=<nm> -DPROGRAM=<the quilon program>.
execute_process(COMMAND "${NM}" "${PROGRAM}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^\n]*(__cxa_throw|__throw_)[^\n]*" throwing "${symbols}")
if(throwing)
  list(JOIN throwing "\n  " shown)
  message(FATAL_ERROR "the program links code that throws:\n  ${shown}")
endif()
message(STATUS "the program links no code that throws")
