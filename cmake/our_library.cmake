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
  set_property(GLOBAL APPEND PROPERTY WRENQUILL_PART_LIBRARIES ${name})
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
    wrenquill_quick_test_build(${name}_tests ${_tests})
    set(_properties TIMEOUT 300 LABELS ${name})
    if(WRENQUILL_TEST_ENVIRONMENT)
      list(APPEND _properties ENVIRONMENT "${WRENQUILL_TEST_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name}_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${_properties})
  endif()
endfunction()

# Test programs are built for a quick build rather than quick code: their own
# sources without optimisation (the code under test keeps the build's), and
# merged a few at a time into one translation unit (a unity build), so
# GoogleTest's and the JSON library's headers and templates are compiled once
# per batch instead of once per file.
#
# A file's batch follows from a digest of its path alone: a new test file
# joins one batch and moves no other file. The number of batches doubles as
# the tests grow, which only splits batches, so two files that once built
# apart never meet. Test files of one batch must not define one name twice,
# also inside an anonymous namespace; a file that must stand alone is listed
# in `set_source_files_properties(... PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)`
# in its part's CMakeLists.txt. WRENQUILL_UNITY_TESTS=OFF builds each alone.
option(WRENQUILL_UNITY_TESTS "Merge test files into a few translation units per test program" ON)

function(wrenquill_quick_test_build target)
  target_compile_options(${target} PRIVATE -O0)
  if(NOT WRENQUILL_UNITY_TESTS)
    return()
  endif()
  list(LENGTH ARGN _count)
  set(_batches 1)
  while(_batches LESS _count)
    math(EXPR _per_batch "${_count} / ${_batches}")
    if(_per_batch LESS 10)
      break()
    endif()
    math(EXPR _batches "${_batches} * 2")
  endwhile()
  foreach(_source ${ARGN})
    file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_source})
    string(MD5 _digest ${_relative})
    string(SUBSTRING ${_digest} 0 6 _digest)
    math(EXPR _batch "0x${_digest} % ${_batches}")
    set_property(SOURCE ${_source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${target}_${_batch})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
