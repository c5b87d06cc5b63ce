#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing. Only that needs root: run by
# anyone else, it asks for it through sudo, and only when something is missing, so that whatever
# the caller does next (building, running) stays the caller's own.
#
# Usage: scripts/install-packages.sh PACKAGE...
set -euo pipefail

installed=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null | awk '$4 == "installed" {print $1}' || true)
missing=()
for package in "$@"; do
  grep -qx "$package" <<<"$installed" || missing+=("$package")
done
((${#missing[@]})) || exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}), or install sudo, then run this again." >&2
    exit 1
  fi
  as_root=(sudo)
  echo "Installing ${missing[*]} needs root: asking through sudo"
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
