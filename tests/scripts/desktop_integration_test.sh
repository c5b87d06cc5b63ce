#!/usr/bin/env bash
# The install step puts the launcher entry, the icon and the software-centre description where the
# desktop looks for them, all named by the application id the executable registers with, and the
# installed executable finds its resources.
#   desktop_integration_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The id the application registers with comes from the build's own configuration.
app_id=$(sed -n 's/.*kAppId = "\(.*\)";/\1/p' "$build_dir/generated/build_config.hpp")
[[ -n $app_id ]] || fail "no application id in the build configuration"

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
icon=$prefix/share/icons/hicolor/scalable/apps/$app_id.svg
for file in "$desktop" "$metainfo" "$icon" "$prefix/bin/tamsel" "$prefix/share/tamsel/web/index.html"; do
  [[ -f $file ]] || fail "not installed: ${file#"$prefix"/}"
done

desktop-file-validate "$desktop" || fail "desktop-file-validate refused the launcher entry"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo" >&2 || true
  fail "appstreamcli refused the metainfo"
}

value() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(value Name) == Tamsel ]] || fail "Name is $(value Name)"
[[ $(value Exec) == "tamsel %u" ]] || fail "Exec is $(value Exec)"
[[ $(value Icon) == "$app_id" ]] || fail "Icon is $(value Icon), not the application id"
[[ $(value MimeType) == "x-scheme-handler/tamsel;x-scheme-handler/kivo;" ]] || fail "MimeType is $(value MimeType)"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo names another id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo launches another desktop entry"
