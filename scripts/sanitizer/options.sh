# shellcheck shell=bash
# Run-time options for programs built with -DTAMSEL_SANITIZE=... (and for the fuzz targets):
# every report ends the process with a stack trace, and the leaks of third-party libraries that
# we cannot free are suppressed (lsan.supp says which and why). scripts/test.sh and
# scripts/fuzz.sh source this file; to run a sanitized build's tests by hand:
#   source scripts/sanitizer/options.sh && ctest --test-dir build-asan
# Options already in the environment come last and so win.
sanitizer_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$sanitizer_dir/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
unset sanitizer_dir
