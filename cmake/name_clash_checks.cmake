# Two checks that make a clash of names fail the build instead of the program:
#
# 1. Every header of core/, desktop/ and player/ is included into one
#    translation unit (testing/ helpers too). Two types or functions of one
#    name with different definitions then fail to compile together.
# 2. The whole program is linked once more with link-time optimisation, where
#    GCC compares every class and function definition that more than one
#    object file carries (-Wodr, made an error). This catches a clash between
#    two .cpp files that no header shows, such as two layouts of one struct:
#    the ordinary linker keeps one of them silently.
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

# Every source of the program compiled once more into link-time IR and linked
# with optimisation at link time: there GCC compares every class and function
# definition that more than one source carries. The ordinary build is left as
# it is; only this target pays for the second compile.
if(WRENQUILL_ODR_CHECK AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  get_target_property(_core_sources wrenquill_core SOURCES)
  get_target_property(_desktop_sources wrenquill_desktop SOURCES)
  get_target_property(_player_sources wrenquill_player SOURCES)
  add_executable(one_definition_check ${CMAKE_BINARY_DIR}/every_header.cpp ${_core_sources} ${_desktop_sources}
    ${_player_sources})
  # The libraries give include folders, definitions and outside libraries;
  # none of their members is pulled in, since these objects define it all.
  target_link_libraries(one_definition_check PRIVATE wrenquill_desktop)
  add_dependencies(one_definition_check wrenquill_desktop)
  target_compile_options(one_definition_check PRIVATE -flto=auto)
  target_link_options(one_definition_check PRIVATE -flto=auto -O0 -Werror=odr -Werror=lto-type-mismatch)
endif()
