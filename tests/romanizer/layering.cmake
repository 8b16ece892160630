# Fails when the core library refers to Qt, or writes anything itself: no
# stdio or POSIX write, no iostream. A library returns what it has to say
# (kirlat::kernel_note(), say) and the program says it.
#   cmake -DLIBRARY=<library or object file> -P layering.cmake
execute_process(COMMAND nm -C --undefined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

# Functions and objects of C's stdio and POSIX that write, with glibc's
# fortified (__*_chk) and unlocked forms, and the streams themselves.
set(c_writes printf fprintf vprintf vfprintf dprintf vdprintf puts fputs fputc putc
  putchar fwrite perror write writev pwrite fflush _IO_putc __overflow
  fputs_unlocked fputc_unlocked putc_unlocked putchar_unlocked fwrite_unlocked
  __printf_chk __fprintf_chk __vprintf_chk __vfprintf_chk __dprintf_chk
  stdout stderr _IO_2_1_stdout_ _IO_2_1_stderr_)
list(JOIN c_writes "|" c_alternatives)

string(REPLACE "\n" ";" lines "${symbols}")
foreach(line IN LISTS lines)
  # "                 U name" or "                 U name@GLIBC_2.2.5"
  string(REGEX REPLACE "^ *U +" "" symbol "${line}")
  if(symbol MATCHES "^(${c_alternatives})(@.*)?$")
    message(FATAL_ERROR "the core library writes with '${CMAKE_MATCH_1}'")
  endif()
  foreach(pattern "Q[A-Z][A-Za-z]+::" "std::basic_ostream" "std::ostream" "std::wostream"
      "std::cout" "std::cerr" "std::clog" "std::wcout" "std::wcerr" "std::__ostream_insert"
      "std::basic_filebuf" "std::ios_base::Init")
    if(symbol MATCHES "${pattern}")
      message(FATAL_ERROR "the core library refers to '${pattern}':\n${symbol}")
    endif()
  endforeach()
endforeach()
