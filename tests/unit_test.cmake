# mirel_unit_test(<name> <source> [LIBS <library>...] [DEFINES <definition>...]
#                 [NEEDS <capability>...])
#
# Defines one GoogleTest program as a unit test of every build that can run it: in a native build
# it runs directly, in a cross build under the build's emulator (after the fixture named by
# MIREL_EMULATOR_FIXTURE, which sets the emulator up). A test that needs a library only some
# builds carry names it as a capability: the layer that finds the library offers it as the target
# mirel_capability_<capability> (JavaScriptCore comes with the backend that has it), the test links
# that target, and a build without it leaves the test out and says so, so a test is never silently
# missing from a build.
function(mirel_unit_test name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LIBS;DEFINES;NEEDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mirel_unit_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if("NEEDS" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "mirel_unit_test(${name}): NEEDS names at least one capability")
  endif()
  set(capabilities)
  foreach(capability IN LISTS arg_NEEDS)
    if(NOT TARGET mirel_capability_${capability})
      message(STATUS "unit test ${name} left out: this build has no ${capability}")
      return()
    endif()
    list(APPEND capabilities mirel_capability_${capability})
  endforeach()
  add_executable(${name} "${source}")
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${arg_LIBS} ${capabilities} GTest::gtest_main)
  if(arg_DEFINES)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINES})
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listed at test time, under the emulator. One label: a list here would be split into the
    # property list and the fixture lost with it.
    set(fixture)
    if(MIREL_EMULATOR_FIXTURE)
      set(fixture FIXTURES_REQUIRED "${MIREL_EMULATOR_FIXTURE}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS unit ${fixture})
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS unit)
  endif()
endfunction()
