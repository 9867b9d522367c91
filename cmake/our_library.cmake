# wrenquill_part(NAME DIR ...) builds every .cpp below DIR, except tests and
# files ending in _main.cpp, into a static library; every .cpp under a
# testing/ folder into NAME_testing (shared test fixtures other parts' tests may
# link); every *_test.cpp below DIR into one GoogleTest program under CTest. Helper folders can then
# grow without anyone editing a shared list of sources.
function(wrenquill_part name)
  cmake_parse_arguments(ARG "" "" "LINK;TEST_LINK" ${ARGN})
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_sources)
  set(_tests)
  set(_testing)
  foreach(f ${_all})
    if(f MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    elseif(f MATCHES "_main\\.cpp$" OR f MATCHES "_bench\\.cpp$" OR f MATCHES "_fuzz\\.cpp$")
      # Programs' own files, in testing/ folders too, are never in a library.
    elseif(f MATCHES "/testing/")
      list(APPEND _testing ${f})
    else()
      list(APPEND _sources ${f})
    endif()
  endforeach()
  if(NOT _sources)
    # A part with no code yet: an interface library keeps its links usable.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE wrenquill_warnings)
  if(WRENQUILL_TESTS AND _testing)
    add_library(${name}_testing STATIC ${_testing})
    target_link_libraries(${name}_testing PUBLIC ${name} GTest::gtest PRIVATE wrenquill_warnings)
    list(APPEND ARG_TEST_LINK ${name}_testing)
  endif()
  if(WRENQUILL_TESTS AND _tests)
    add_executable(${name}_tests ${_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LINK} GTest::gtest GTest::gtest_main GTest::gmock wrenquill_warnings)
    gtest_discover_tests(${name}_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 LABELS ${name})
  endif()
endfunction()
