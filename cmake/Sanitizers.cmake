# Sanitizer and fuzzing builds. Both apply to every target of the build, our libraries included,
# so that a fault is reported where it happens rather than where its effect shows.
#
#   -DTAMSEL_SANITIZE=address,undefined   GCC or Clang; any list -fsanitize takes. scripts/test.sh
#                                         runs such a build with the suppressions and options in
#                                         scripts/sanitizer/.
#   -DTAMSEL_BUILD_FUZZ=ON                Clang only: coverage for libFuzzer and the targets in fuzz/
#                                         (scripts/fuzz.sh configures and runs them).

set(TAMSEL_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize takes them (e.g. address,undefined)")
option(TAMSEL_BUILD_FUZZ "Build the fuzz targets in fuzz/ (Clang's libFuzzer)" OFF)

if(TAMSEL_SANITIZE)
  # A sanitizer report ends the process, so a test that provokes one fails instead of printing it
  # and passing.
  add_compile_options(-fsanitize=${TAMSEL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TAMSEL_SANITIZE})
endif()

if(TAMSEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAMSEL_BUILD_FUZZ needs Clang's libFuzzer: configure with CXX=clang++")
  endif()
  # Edge coverage for the fuzzer in everything we build; only the fuzz targets link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
