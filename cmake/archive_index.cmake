# With the name clash check on, the program's libraries are built from fat
# objects (machine code plus GCC's link-time IR; see name_clash_checks.cmake).
# GNU ar would build an archive's symbol index from the IR through GCC's
# plugin, which lists functions the machine code doesn't define (inlined
# ones); an ordinary link then loads such a member a second time and fails on
# duplicate definitions. Naming the object format makes ar read the machine
# code's own symbols.
if(WRENQUILL_ODR_CHECK AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=crt1.o
    OUTPUT_VARIABLE _crt OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(
    COMMAND ${CMAKE_OBJDUMP} -f ${_crt}
    OUTPUT_VARIABLE _crt_facts)
  if(_crt_facts MATCHES "file format ([^ \n]+)")
    set(_format ${CMAKE_MATCH_1})
    foreach(_language C CXX)
      set(CMAKE_${_language}_ARCHIVE_CREATE "<CMAKE_AR> --target=${_format} qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
      set(CMAKE_${_language}_ARCHIVE_APPEND "<CMAKE_AR> --target=${_format} qT <TARGET> <LINK_FLAGS> <OBJECTS>")
      set(CMAKE_${_language}_ARCHIVE_FINISH "<CMAKE_AR> --target=${_format} s <TARGET>")
    endforeach()
  else()
    message(WARNING "The object format of ${_crt} is unknown: the name clash check is off")
    set(WRENQUILL_ODR_CHECK OFF)
  endif()
endif()
