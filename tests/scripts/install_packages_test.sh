#!/usr/bin/env bash
# The README commands and scripts/fuzz.sh install what is missing of their Debian packages, asking
# for root through sudo when a person runs them, and nothing else runs as root: the web page's
# packages, the build and the program stay the person's own. As root (CI) they install directly.
# Runs the scripts with stand-ins for dpkg-query, apt-get, sudo, id, npm and the compilers, on a
# PATH that holds only those and the plain tools the scripts use.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/web" "$work/repo/fuzz" "$work/bin"
cp -r "$source_dir/scripts" "$work/repo/"
echo '{}' >"$work/repo/web/package-lock.json"
: >"$work/repo/fuzz/json_parse_fuzz.cpp"

for tool in bash env cat grep awk sed sort tr cut find mkdir touch rm chmod dirname; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
stub() {
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
# Everything is installed but the packages in $MISSING.
stub dpkg-query 'for p in "${@:3}"; do [[ " $MISSING " == *" $p "* ]] || echo "$p install ok installed"; done'
stub apt-get 'echo "apt-get $* as ${AS_ROOT:-caller}" >>"$LOG"'
stub id 'echo "$FAKE_UID"'
stub sudo 'echo "sudo $*" >>"$LOG"; AS_ROOT=sudo exec "$@"'
stub node 'echo v18.20.4'
stub npm 'echo "npm $* as ${AS_ROOT:-caller}" >>"$LOG"; mkdir -p node_modules && touch node_modules/.package-lock.json'
stub clang++ 'echo 14.0.6'
stub cmake 'echo "cmake $* with CXX=${CXX:-}" >>"$LOG"
if [[ $1 == --build ]]; then
  mkdir -p "$2/bin" && printf "#!/usr/bin/env bash\necho \"fuzz target ran\" >>\"$LOG\"\n" >"$2/bin/json_parse_fuzz"
  chmod +x "$2/bin/json_parse_fuzz"
fi'
export LOG=$work/log PATH=$work/bin

failures=0
# run NAME UID MISSING EXPECTED-STATUS COMMAND...: runs the command in a fresh copy's state and
# leaves its log in $LOG.
run() {
  local name=$1 uid=$2 missing=$3 expected=$4
  shift 4
  rm -rf "$LOG" "$work/repo/web/node_modules" "$work/repo/build-fuzz"
  current=$name
  local status=0
  (cd "$work/repo" && FAKE_UID=$uid MISSING=$missing "$@") >"$work/out" 2>&1 || status=$?
  touch "$LOG"
  if [[ $status -ne $expected ]]; then
    fail "exited $status, expected $expected"
  fi
}
fail() {
  echo "FAIL: $current: $1" >&2
  sed 's/^/  log: /' "$LOG" >&2
  sed 's/^/  out: /' "$work/out" >&2
  failures=$((failures + 1))
}
expect_line() { grep -qxF -- "$1" "$LOG" || fail "no line \"$1\""; }
expect_none() { if grep -q -- "$1" "$LOG"; then fail "a line with \"$1\""; fi; }
apt_install() { echo "apt-get install -y -qq --no-install-recommends $1 as $2"; }

run "a person, two packages missing" 1000 "zstd xvfb" 0 scripts/install-deps.sh
expect_line "sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq"
expect_line "$(apt_install "zstd xvfb" sudo)"
expect_line "npm ci --no-audit --no-fund --loglevel=error as caller"
[[ $(grep -c "^sudo " "$LOG") -eq 2 ]] || fail "sudo ran $(grep -c "^sudo " "$LOG") times, not for the two apt-get commands alone"

run "a person, nothing missing" 1000 "" 0 scripts/install-deps.sh
expect_none "sudo"
expect_none "apt-get"
expect_line "npm ci --no-audit --no-fund --loglevel=error as caller"

run "root, one package missing" 0 "zstd" 0 scripts/install-deps.sh
expect_none "sudo"
expect_line "$(apt_install zstd caller)"

rm "$work/bin/sudo"
run "a person without sudo" 1000 "zstd" 1 scripts/install-deps.sh
expect_none "apt-get"
grep -q "apt-get install zstd" "$work/out" || fail "does not say what to install as root"
stub sudo 'echo "sudo $*" >>"$LOG"; AS_ROOT=sudo exec "$@"'

run "fuzzing with no Clang 19" 1000 "clang-19 libclang-rt-19-dev" 0 scripts/fuzz.sh json_parse 1
expect_line "$(apt_install "clang-19 libclang-rt-19-dev" sudo)"
grep -q "^cmake .* with CXX=clang++-19$" "$LOG" || fail "did not configure with clang++-19"
expect_line "fuzz target ran"

stub clang++-20 'echo 20.1.8'
run "fuzzing with Clang 20 but not its runtime" 1000 "libclang-rt-20-dev" 0 scripts/fuzz.sh json_parse 1
expect_line "$(apt_install libclang-rt-20-dev sudo)"
grep -q "^cmake .* with CXX=clang++-20$" "$LOG" || fail "did not configure with clang++-20"

if ((failures)); then
  exit 1
fi
echo "install-packages: root only for the missing packages"
