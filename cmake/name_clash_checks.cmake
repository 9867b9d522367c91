# Two checks that make a clash of names fail the build instead of the program:
#
# 1. Every header of core/, desktop/ and player/ is included into one
#    translation unit (testing/ helpers too). Two types or functions of one
#    name with different definitions then fail to compile together.
# 2. The program's objects are merged once more at link time, where GCC
#    compares every class and function definition that more than one object
#    file carries (-Wodr, made an error). This catches a clash between two
#    .cpp files that no header shows, such as two layouts of one struct: the
#    ordinary linker keeps one of them silently.
#
# Both targets are part of the default build, so `./dev build` runs them.

file(GLOB_RECURSE _all_headers CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/core/*.h
  ${PROJECT_SOURCE_DIR}/desktop/*.h
  ${PROJECT_SOURCE_DIR}/player/*.h)
list(SORT _all_headers)
set(_includes "// Generated: every project header in one translation unit.\n")
foreach(_header ${_all_headers})
  file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_header})
  string(APPEND _includes "#include \"${_relative}\"\n")
endforeach()
string(APPEND _includes "int main() { return 0; }\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/every_header.cpp CONTENT "${_includes}")

add_executable(every_header_compiles ${CMAKE_BINARY_DIR}/every_header.cpp)
target_link_libraries(every_header_compiles PRIVATE wrenquill_desktop wrenquill_warnings)
if(TARGET wrenquill_core_testing)
  target_link_libraries(every_header_compiles PRIVATE wrenquill_core_testing GTest::gtest GTest::gmock)
endif()
if(TARGET wrenquill_desktop_testing)
  target_link_libraries(every_header_compiles PRIVATE wrenquill_desktop_testing)
endif()
if(TARGET wrenquill_player_testing)
  target_link_libraries(every_header_compiles PRIVATE wrenquill_player_testing)
endif()

# The libraries' objects carry GCC's link-time IR beside their machine code
# (fat objects); merging the IR of every object of the program in a
# relocatable link-time link compares every class and function definition
# that more than one source carries, without compiling anything a second time
# or generating code. The ordinary links use the machine code (-fno-lto).
if(WRENQUILL_ODR_CHECK AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The program's own libraries: the desktop library and every part it
  # links, however deep (core, the player, ...). The worker is another program.
  get_property(_parts GLOBAL PROPERTY WRENQUILL_PART_LIBRARIES)
  set(_checked_libraries)
  set(_pending wrenquill_desktop)
  while(_pending)
    list(POP_FRONT _pending _library)
    if(_library IN_LIST _checked_libraries OR NOT _library IN_LIST _parts)
      continue()
    endif()
    list(APPEND _checked_libraries ${_library})
    get_target_property(_links ${_library} LINK_LIBRARIES)
    if(_links)
      list(APPEND _pending ${_links})
    endif()
  endwhile()
  set(_objects)
  foreach(_library ${_checked_libraries})
    target_compile_options(${_library} PRIVATE -flto -ffat-lto-objects)
    target_link_options(${_library} INTERFACE -fno-lto)
    list(APPEND _objects $<TARGET_OBJECTS:${_library}>)
  endforeach()
  set(_merged ${CMAKE_BINARY_DIR}/one_definition_check.o)
  set(_stamp ${CMAKE_BINARY_DIR}/one_definition_check.stamp)
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_CXX_COMPILER} -flto=auto -Werror=odr -Werror=lto-type-mismatch -r -nostdlib -no-pie
      ${_objects} -o ${_merged}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${_merged}
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_checked_libraries}
    COMMENT "Checking that no two sources define one name differently"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(one_definition_check ALL DEPENDS ${_stamp})
endif()
