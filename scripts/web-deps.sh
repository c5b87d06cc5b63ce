#!/usr/bin/env bash
# Installs the web page's npm packages, only when web/package-lock.json is newer than what
# web/node_modules holds. The one place that runs npm ci: scripts/install-deps.sh and the build both
# call it, so a fresh clone installs the packages once.
set -euo pipefail
cd "$(dirname "$0")/../web"
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "Installing the web page's packages"
  npm ci --no-audit --no-fund --loglevel=error
fi
