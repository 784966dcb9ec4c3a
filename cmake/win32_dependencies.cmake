# The Windows build's libraries for the neutral layers, cross-built from Debian's source packages
# into a prefix in the build tree on the first configure (scripts/platform/win32/build-deps.sh
# skips the work once it is there). The Windows backend restores its WebView2 SDK itself
# (src/platform/win32).
if(NOT CMAKE_CROSSCOMPILING OR NOT WIN32)
  message(FATAL_ERROR "MIREL_PLATFORM=win32 builds with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake")
endif()

set(MIREL_WIN_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "cross-built dependency prefix")
execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/platform/win32/build-deps.sh" "${MIREL_WIN_DEPS}"
                RESULT_VARIABLE deps_status)
if(NOT deps_status EQUAL 0)
  message(FATAL_ERROR "building the Windows dependencies failed (scripts/platform/win32/build-deps.sh)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${MIREL_WIN_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "${MIREL_WIN_DEPS}")

find_package(GTest CONFIG REQUIRED)
find_package(nlohmann_json 3.10 CONFIG REQUIRED)
find_package(re2 CONFIG REQUIRED)

# The same target names the Linux build gets from pkg-config, so the URL library's list file
# serves both builds.
add_library(PkgConfig::ICU INTERFACE IMPORTED)
target_include_directories(PkgConfig::ICU INTERFACE "${MIREL_WIN_DEPS}/include")
target_link_libraries(PkgConfig::ICU INTERFACE "${MIREL_WIN_DEPS}/lib/libicuuc.a"
                                               "${MIREL_WIN_DEPS}/lib/libicudata.a")
target_compile_definitions(PkgConfig::ICU INTERFACE U_STATIC_IMPLEMENTATION)
add_library(PkgConfig::RE2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::RE2 INTERFACE re2::re2)

# Test programs run under Wine with a prefix of their own in the build tree, no debug chatter, and
# no offer to install Wine's .NET and HTML engines.
find_program(MIREL_WINE NAMES wine REQUIRED)
# Wine maps its shared user data at a fixed address. With address-space randomisation the kernel
# now and then puts the loader's heap there, and that launch ends at once, status 1, with nothing
# said ("failed to map the shared user data" under WINEDEBUG): about one launch in a thousand,
# so a run of a few hundred Wine tests fails every few runs. Every Wine launch of the build goes
# through this wrapper, which turns randomisation off for Wine alone.
find_program(MIREL_SETARCH setarch REQUIRED)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/wine-fixed-layout" @ONLY
     CONTENT "#!/bin/sh\nexec '@MIREL_SETARCH@' '@CMAKE_HOST_SYSTEM_PROCESSOR@' --addr-no-randomize '@MIREL_WINE@' \"$@\"\n")
file(CHMOD "${CMAKE_BINARY_DIR}/wine-fixed-layout" PERMISSIONS OWNER_READ OWNER_WRITE
     OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(MIREL_WINE "${CMAKE_BINARY_DIR}/wine-fixed-layout")
set(MIREL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${MIREL_WINEPREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    "${MIREL_WINE}")
# The test that makes the prefix (wine.prefix, tests/platform/win32/e2e) sets up this fixture;
# every unit test waits for it.
set(MIREL_EMULATOR_FIXTURE wine)
