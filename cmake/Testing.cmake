# Whether the tests (tests/) and the benchmarks (bench/) are configured.
#
# BUILD_TESTING and TAVERIX_BENCHMARKS set on the command line (-D...=ON or
# OFF) decide. Left unset, each is decided again at every configure from
# what is installed: the tests when their tools are there (what
# `tools/install-deps.sh --test` installs: GoogleTest and GoogleMock,
# Node.js, Xvfb, a D-Bus session bus), the benchmarks when the tests are
# and Google Benchmark is there. So the app alone builds on a machine that
# has only what its build needs, and the same build folder takes up the
# tests once their packages are installed. The fuzzing build's tests are
# its replays of the corpora, which need nothing more.
#
# Include it before include(CTest): CTest's own BUILD_TESTING option then
# leaves a decided value alone (CMP0077).

if(NOT DEFINED CACHE{BUILD_TESTING})
  if(TAVERIX_FUZZ)
    set(BUILD_TESTING ON)
  else()
    find_package(GTest QUIET)
    find_program(TAVERIX_FOUND_NODE node)
    find_program(TAVERIX_FOUND_XVFB_RUN xvfb-run)
    find_program(TAVERIX_FOUND_DBUS_RUN_SESSION dbus-run-session)
    if(GTest_FOUND AND TARGET GTest::gmock AND TAVERIX_FOUND_NODE AND TAVERIX_FOUND_XVFB_RUN
       AND TAVERIX_FOUND_DBUS_RUN_SESSION)
      set(BUILD_TESTING ON)
    else()
      set(BUILD_TESTING OFF)
      message(STATUS "Tests not configured: their packages are not installed "
                     "(tools/install-deps.sh --test installs them; -DBUILD_TESTING=ON asks for them)")
    endif()
  endif()
endif()

if(NOT DEFINED CACHE{TAVERIX_BENCHMARKS})
  find_package(benchmark QUIET)
  if(BUILD_TESTING AND benchmark_FOUND AND NOT TAVERIX_FUZZ)
    set(TAVERIX_BENCHMARKS ON)
  else()
    set(TAVERIX_BENCHMARKS OFF)
  endif()
endif()
