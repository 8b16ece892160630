# Warnings for the project's own targets; -Werror in CI.
function(kirlat_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8 $<$<BOOL:${KIRLAT_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
      -Wno-sign-conversion $<$<BOOL:${KIRLAT_WERROR}>:-Werror>)
  endif()
endfunction()
