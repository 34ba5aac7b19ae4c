#!/usr/bin/env bash
# Installs a small project (stand-ins for the program and its agent, with the real install
# rules and packaging files) into a temporary prefix, checks the tree, validates the installed
# desktop entry and metainfo, then builds the .deb and the .tar.gz with CPack and checks them.
# usage: package_test.sh REPOSITORY FIXTURE CMAKE CPACK
set -euo pipefail
root="$1" fixture="$2" cmake="$3" cpack="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" -S "$fixture" -B "$work/build" -G Ninja -DBRENVO_SOURCE_ROOT="$root" >"$work/log" 2>&1 \
  || { cat "$work/log"; fail "configure"; }
"$cmake" --build "$work/build" >>"$work/log" 2>&1 || { cat "$work/log"; fail "build"; }
"$cmake" --install "$work/build" --prefix "$work/prefix" >>"$work/log" 2>&1 \
  || { cat "$work/log"; fail "install"; }

p="$work/prefix"
app=com.brenvo.compute
for f in lib/brenvo-compute/BrenvoCompute lib/brenvo-compute/quor-core; do
  [ -x "$p/$f" ] || fail "$f is not installed as a program"
done
[ -L "$p/bin/BrenvoCompute" ] || fail "bin/BrenvoCompute is not a link"
[ "$(readlink "$p/bin/BrenvoCompute")" = "../lib/brenvo-compute/BrenvoCompute" ] \
  || fail "bin/BrenvoCompute points to $(readlink "$p/bin/BrenvoCompute")"
# Started through the link, the program finds itself in the folder beside its agent.
[ "$("$p/bin/BrenvoCompute")" = "$(cd "$p/lib/brenvo-compute" && pwd -P)" ] \
  || fail "the program does not run from its own folder"
for size in 16 24 32 48 64 128 256; do
  png="$p/share/icons/hicolor/${size}x${size}/apps/$app.png"
  [ -f "$png" ] || fail "no ${size} px icon"
  # PNG signature, then the IHDR width and height.
  dims="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")"
  [ "$dims" = "${size}x${size}" ] || fail "the ${size} px icon is $dims"
done
[ -f "$p/share/icons/hicolor/scalable/apps/$app.svg" ] || fail "no scalable icon"
[ -f "$p/share/doc/brenvo-compute/README.md" ] || fail "no README"
desktop-file-validate "$p/share/applications/$app.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$p/share/metainfo/$app.metainfo.xml" >/dev/null \
  || fail "metainfo"
[ ! -e "$p/lib/brenvo-compute/quor-runner" ] || fail "a job runner was installed"

(cd "$work/build" && "$cpack" -G "DEB;TGZ" >>"$work/log" 2>&1) || { cat "$work/log"; fail "cpack"; }
deb="$(ls "$work/build"/brenvo-compute_0.2.1_*.deb 2>/dev/null | head -n1)"
tgz="$work/build/brenvo-compute-0.2.1-Linux.tar.gz"
[ -f "$deb" ] || { ls "$work/build"; fail "no .deb"; }
[ -f "$tgz" ] || { ls "$work/build"; fail "no .tar.gz"; }

[ "$(dpkg-deb -f "$deb" Package)" = "brenvo-compute" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "0.2.1" ] || fail "package version"
# Read whole first: dpkg-deb writes line by line, and a grep -q that stops at the first
# match would end it with SIGPIPE, which pipefail takes for a failure.
description="$(dpkg-deb -f "$deb" Description)"
grep -q "Companion program" <<<"$description" || fail "package summary"
listing="$(dpkg-deb -c "$deb")"
for f in ./usr/lib/brenvo-compute/BrenvoCompute ./usr/lib/brenvo-compute/quor-core \
         ./usr/share/applications/$app.desktop ./usr/share/metainfo/$app.metainfo.xml \
         ./usr/share/icons/hicolor/48x48/apps/$app.png ./usr/share/icons/hicolor/256x256/apps/$app.png; do
  grep -qF " $f" <<<"$listing" || fail ".deb lacks $f"
done
grep -qF "./usr/bin/BrenvoCompute -> ../lib/brenvo-compute/BrenvoCompute" <<<"$listing" \
  || fail ".deb lacks the bin link"

tlisting="$(tar -tzvf "$tgz")"
for f in lib/brenvo-compute/BrenvoCompute lib/brenvo-compute/quor-core \
         share/applications/$app.desktop share/icons/hicolor/16x16/apps/$app.png; do
  grep -qF "brenvo-compute-0.2.1-Linux/$f" <<<"$tlisting" || fail ".tar.gz lacks $f"
done
grep -qF "brenvo-compute-0.2.1-Linux/bin/BrenvoCompute -> ../lib/brenvo-compute/BrenvoCompute" \
  <<<"$tlisting" || fail ".tar.gz lacks the bin link"
echo "install tree, .deb and .tar.gz are complete"
