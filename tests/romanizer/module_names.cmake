# Fails when the library or one of its installed headers has a name of the
# romanizer module (src/romanizer/module): those belong to the windows' own
# target, kirlat::module, and a library user never sees them.
#   cmake -DLIBRARY=<libkirlat> -DHEADERS=<header;...> -P module_names.cmake
set(names Form Fm WorkText ConvertText LowerText TrimSpaces TextLength CharAt
  AnsiCodeOf AnsiCharOf LatinTable KIRLAT_RU_TO_EN kirlat_ru_to_en)
list(JOIN names "|" alternatives)
# A whole word: not part of a longer name (NFC_Form, Forms...).
set(word "(^|[^A-Za-z0-9_])(${alternatives})([^A-Za-z0-9_]|$)")

execute_process(COMMAND nm -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
foreach(symbol IN LISTS symbols)
  if(symbol MATCHES "${word}")
    message(FATAL_ERROR "the library has the module's name '${CMAKE_MATCH_2}':\n${symbol}")
  endif()
endforeach()

foreach(header IN LISTS HEADERS)
  file(STRINGS ${header} lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "${word}")
      message(FATAL_ERROR "${header} has the module's name '${CMAKE_MATCH_2}':\n${line}")
    endif()
  endforeach()
endforeach()
list(LENGTH HEADERS count)
if(count EQUAL 0)
  message(FATAL_ERROR "no headers given")
endif()
