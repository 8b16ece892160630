# Fails when kirlat-cli needs a shared library that would load with it and slow
# its start: ICU (its tables are made at build time; the names in --report
# load ICU when asked for) and, with KIRLAT_CLI_STATIC_RUNTIME, the C++ runtime.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
message(STATUS "${needed}")
set(patterns "libicu")
if(STATIC_RUNTIME)
  list(APPEND patterns "libstdc\\+\\+" "libgcc_s")
endif()
foreach(pattern IN LISTS patterns)
  if(needed MATCHES "NEEDED +[^;]*${pattern}[^;]*")
    message(FATAL_ERROR "kirlat-cli loads ${CMAKE_MATCH_0} when it starts")
  endif()
endforeach()
