#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian --pedantic (no tag at all but the ones
# packaging/lintian-overrides explains), unpacks it into an
# empty root folder (dpkg -x) and runs what it installed there as a user would: qvpdm-admin init
# and seed-demo on an installation in a fresh home folder, then the host renders a screenshot.
#   test_package.sh BUILD_DIR STAGE_DIR
set -euo pipefail
build=$1
stage=$2
work=$(mktemp -d /tmp/qvpackage-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$(ls "$work"/out/*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/qvpdm-host ./usr/bin/qvpdm-admin ./usr/share/applications/qvpdm-host.desktop \
            ./usr/share/icons/hicolor/scalable/apps/qvpdm-host.svg ./usr/libexec/qvpdm/bin/qvpdm-host \
            ./usr/libexec/qvpdm/lib/ZIREririvurEvidEzev.so ./usr/libexec/qvpdm/Pdm/DAZevUrirOdoz.dll \
            ./usr/share/doc/qvpdm/copyright ./usr/share/doc/qvpdm/changelog.gz \
            ./usr/share/man/man1/qvpdm-host.1.gz ./usr/share/man/man1/qvpdm-admin.1.gz; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
if grep -E 'testsupport|testmodule|testpage|/usr/local|^\./opt' <<<"$contents"; then
  fail "test-only files or loose folders in the package"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6sql6-sqlite libcurl4 'fonts-wqy-microhei | fonts-noto-cjk'; do
  grep -q "$package" <<<"$depends" || fail "Depends lacks $package: $depends"
done

# Debian's own check of a package, down to its pedantic and informational notes (hardening
# flags, unneeded sections, path segments); the package's overrides file explains what is left.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"
lintian --pedantic -I -E --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EWIPX]: ' "$work/lintian.log"; then
  fail "lintian --pedantic reports tags on $(basename "$deb")"
fi

root="$work/root"
dpkg -x "$deb" "$root"
if readelf -d "$root/usr/libexec/qvpdm/bin/qvpdm-host" | grep -q "$stage"; then
  fail "the installed host still looks for libraries in the build tree"
fi

# A user with nothing but a home folder; no build-tree variable leaks in.
home="$work/home"
mkdir -p "$home"
run() { env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen "$@"; }
# The host's help names the program as it is typed, whatever path the launcher starts, and the
# installation the launcher gives it; every command of the admin tool has its manual entry.
help=$(run "$root/usr/bin/qvpdm-host" --help) || fail "qvpdm-host --help"
[ "$(head -n 1 <<<"$help")" = "用法: qvpdm-host [选项]" ] || fail "the host's help begins: $(head -n 1 <<<"$help")"
grep -q '~/.local/share/qvpdm' <<<"$help" || fail "the host's help does not name ~/.local/share/qvpdm"
manual=$(gzip -dc "$root/usr/share/man/man1/qvpdm-admin.1.gz")
for verb in $(run "$root/usr/bin/qvpdm-admin" --help | sed -n 's/^  \([a-z-]*\) .*/\1/p; s/^  \([a-z-]*\)$/\1/p'); do
  grep -q "^\.B[IR]* \"\?$verb\b" <<<"$manual" || fail "the manual page of qvpdm-admin lacks $verb"
done
run "$root/usr/bin/qvpdm-admin" init >"$work/init.log" 2>&1 || { cat "$work/init.log" >&2; fail "init"; }
run "$root/usr/bin/qvpdm-admin" seed-demo >"$work/seed.log" 2>&1 || { cat "$work/seed.log" >&2; fail "seed-demo"; }
inst="$home/.local/share/qvpdm"
[ -f "$inst/data/pdm.sqlite" ] || fail "no database in $inst"
page=$(readlink -f "$inst/Pdm/DAZevUrirOdoz.dll")
[ "${page#"$root"/}" != "$page" ] || fail "the object page comes from $page, not from the package"
run "$root/usr/bin/qvpdm-host" --screenshot "$work/host.png" >"$work/host.log" 2>"$work/host.err" ||
  { cat "$work/host.log" "$work/host.err" >&2; fail "the installed host"; }
[ ! -s "$work/host.err" ] || { cat "$work/host.err" >&2; fail "the host wrote to stderr"; }
size=$(stat -c %s "$work/host.png")
[ "$(head -c 8 "$work/host.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG"
[ "$size" -gt 10000 ] || fail "the screenshot is nearly empty ($size bytes)"
echo "package $(basename "$deb"): installed into $root, screenshot of $size bytes"
