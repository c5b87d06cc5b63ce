#!/usr/bin/env bash
# scripts/web-deps.sh runs npm ci exactly when the lock file is newer than the installed packages:
# once on a fresh clone, whether install-deps.sh or the build calls it first, never twice.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/web" "$work/bin"
cp "$source_dir/scripts/web-deps.sh" "$work/scripts/"
# A stand-in npm that counts its runs and installs like npm ci does.
cat >"$work/bin/npm" <<'NPM'
#!/usr/bin/env bash
echo run >>"$NPM_RUNS"
mkdir -p node_modules && touch node_modules/.package-lock.json
NPM
chmod +x "$work/bin/npm"
export NPM_RUNS=$work/runs PATH=$work/bin:$PATH
runs() { [[ -f $NPM_RUNS ]] && wc -l <"$NPM_RUNS" || echo 0; }
expect_runs() {
  if [[ $(runs) -ne $1 ]]; then
    echo "FAIL: $2: npm ran $(runs) times, expected $1" >&2
    exit 1
  fi
}

echo '{}' >"$work/web/package-lock.json"
"$work/scripts/web-deps.sh" >/dev/null
expect_runs 1 "fresh clone"
"$work/scripts/web-deps.sh" >/dev/null
expect_runs 1 "second call with the packages in place"
sleep 1.1
touch "$work/web/package-lock.json"
"$work/scripts/web-deps.sh" >/dev/null
expect_runs 2 "lock file changed"
echo "web-deps: npm ci ran only when needed"
