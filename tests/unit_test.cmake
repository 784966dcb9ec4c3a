# mirel_unit_test(<name> <source> [LIBS <library>...] [DEFINES <definition>...]
#                 [LINUX_ONLY <why>])
#
# Defines one GoogleTest program as a unit test of every build that can run it: in the Linux build
# it runs directly, in the Windows build under Wine (after the shared prefix is made, the `wine`
# fixture). A test that cannot run on Windows says why where it is defined, so a new test is never
# silently missing from one of the builds.
function(mirel_unit_test name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "LINUX_ONLY" "LIBS;DEFINES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mirel_unit_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if("LINUX_ONLY" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "mirel_unit_test(${name}): LINUX_ONLY needs the reason")
  endif()
  if(WIN32 AND DEFINED arg_LINUX_ONLY)
    return()
  endif()
  add_executable(${name} "${source}")
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest_main)
  if(arg_DEFINES)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINES})
  endif()
  if(WIN32)
    # Listed at test time, under Wine. One label: a list here would be split into the property
    # list and the fixture lost with it.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS unit FIXTURES_REQUIRED wine)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS unit)
  endif()
endfunction()
