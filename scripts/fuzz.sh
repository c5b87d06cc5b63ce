#!/usr/bin/env bash
# Builds one fuzz target of fuzz/ with Clang's libFuzzer, AddressSanitizer and UBSan, and runs it
# for the given number of seconds.
#
# Usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...]
#        scripts/fuzz.sh --list
#   TARGET is a name from --list (json_parse, asset_server, ...).
#
# The build goes to build-fuzz/ (or $TAMSEL_FUZZ_BUILD_DIR). The run starts from the seeds in
# fuzz/corpus/TARGET/, which it only reads; what it learns goes to BUILD/fuzz-corpus/TARGET/, and an
# input that crashes it to BUILD/fuzz-artifacts/TARGET/. Rerun one such input with
#   BUILD/bin/TARGET_fuzz FILE
# Needs Clang 19 or newer (older ones lack what libstdc++'s <expected> asks of the compiler) with
# its fuzzer runtime: clang++ or the newest clang++-N on PATH when it is 19 or newer, else Debian's
# clang-19, and its runtime libclang-rt-N-dev. What is missing of these is installed as
# scripts/install-deps.sh installs (through sudo when not root). $CXX picks another compiler,
# which must bring its own runtime.
set -euo pipefail
cd "$(dirname "$0")/.."

targets() { find fuzz -maxdepth 1 -name '*_fuzz.cpp' -printf '%f\n' | sed 's/_fuzz\.cpp$//' | sort; }

if [[ ${1:-} == --list ]]; then
  targets
  exit 0
fi
if [[ $# -lt 2 ]] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET SECONDS [LIBFUZZER-OPTION...]   (targets: $(targets | tr '\n' ' '))" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [[ ! -f fuzz/${target}_fuzz.cpp ]]; then
  echo "fuzz.sh: no target $target (targets: $(targets | tr '\n' ' '))" >&2
  exit 2
fi

# The first Clang that can compile the sources, and the Debian packages that bring it and its
# fuzzer runtime.
compiler=${CXX:-}
if [[ -z $compiler ]]; then
  for candidate in clang++ clang++-22 clang++-21 clang++-20 clang++-19; do
    command -v "$candidate" >/dev/null || continue
    major=$("$candidate" -dumpversion | cut -d. -f1)
    if ((major >= 19)); then
      compiler=$candidate
      scripts/install-packages.sh "libclang-rt-$major-dev"
      break
    fi
  done
  if [[ -z $compiler ]]; then
    compiler=clang++-19
    scripts/install-packages.sh clang-19 libclang-rt-19-dev
  fi
fi

build_dir=${TAMSEL_FUZZ_BUILD_DIR:-build-fuzz}
CXX=$compiler cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAMSEL_BUILD_FUZZ=ON -DTAMSEL_SANITIZE=address,undefined \
  -DTAMSEL_BUILD_TESTS=OFF -DTAMSEL_BUILD_WEB=OFF >/dev/null
cmake --build "$build_dir" --target "${target}_fuzz"

corpus=$build_dir/fuzz-corpus/$target
artifacts=$build_dir/fuzz-artifacts/$target
mkdir -p "$corpus" "$artifacts"
source scripts/sanitizer/options.sh
# LeakSanitizer runs at the end of each input only when asked; a leak then counts as a crash.
exec "$build_dir/bin/${target}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
  -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus" "fuzz/corpus/$target"
