#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop finds
# there: exactly the files the packages carry, the desktop entry and the
# AppStream metadata as their validators judge them (no network), the icon
# sizes, and that entry, metadata, icon and the installed program name the
# same id, window class and version; and what a Debian reviewer reads: each
# package's own changelog, the licence in the copyright file and the
# metadata, English manual pages in man1 and German ones under de/.
#
# The touch build installs the touch variant's package: its own name, its
# variant in `--version`, and the on-screen keyboard's layout.
#
#   tst_install.sh <cmake> <build dir> <project version> <desktop id> <with simulator: ON|OFF>
#                  <touch build: ON|OFF>
set -euo pipefail

cmake=$1 build=$2 version=$3 id=$4 simulator=$5 touch=${6:-OFF}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kvr-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

desktop=share/applications/$id.desktop
metainfo=share/metainfo/$id.metainfo.xml
sizes=(16 24 32 48 64 128 256)
client=kvr-davirar variant=""
case $touch in ON | on | TRUE | true | 1) client=kvr-davirar-touch variant=" (Touch)" ;; esac
expected=(
  bin/kvr_davirar "$desktop" "$metainfo"
  "share/icons/hicolor/scalable/apps/$id.svg"
  "share/doc/$client/copyright" "share/doc/$client/changelog.Debian.gz"
  share/man/man1/kvr_davirar.1.gz share/man/de/man1/kvr_davirar.1.gz
  "share/lintian/overrides/$client"
)
if [ "$client" = kvr-davirar-touch ]; then
  expected+=(share/kvr-davirar/keyboard/de_DE/main.qml)
fi
packages=("$client")
pages=(kvr_davirar.1)
for size in "${sizes[@]}"; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
if [ "$simulator" = ON ]; then
  expected+=(bin/kvr-logger-sim share/doc/kvr-logger-sim/copyright share/doc/kvr-logger-sim/changelog.Debian.gz
    share/man/man1/kvr-logger-sim.1.gz share/man/de/man1/kvr-logger-sim.1.gz
    share/lintian/overrides/kvr-logger-sim)
  packages+=(kvr-logger-sim)
  pages+=(kvr-logger-sim.1)
fi

# Exactly these files: no test tool, library or header slips in.
if ! diff <(printf '%s\n' "${expected[@]}" | sort) \
  <(cd "$prefix" && find . -type f -printf '%P\n' | sort); then
  fail "installed files (>) differ from the expected ones (<)"
fi

# lintian reads an override only for the package it names.
overrides="$prefix/share/lintian/overrides/$client"
if [ -f "$overrides" ] && grep -v '^#' "$overrides" | grep -qvE "^$client: "; then
  fail "lintian overrides of $client name another package: $(grep -v '^#' "$overrides")"
fi

for size in "${sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || continue
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
  h=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "${size}x${size} icon is ${w}x${h}"
done

# The validators: any remark of desktop-file-validate (even a hint) and any
# issue above pedantic of appstreamcli fails.
if ! out=$(desktop-file-validate "$prefix/$desktop" 2>&1) || [ -n "$out" ]; then
  fail "desktop-file-validate: $out"
fi
if ! out=$(appstreamcli validate --no-net --strict "$prefix/$metainfo" 2>&1); then
  fail "appstreamcli validate: $out"
fi

entry() { sed -n "s/^$1=//p" "$prefix/$desktop"; }
tag() { sed -n "s:.*<$1[^>]*>\\(.*\\)</$1>.*:\\1:p" "$prefix/$metainfo" | head -n 1; }

[ "$(entry Icon)" = "$id" ] || fail "Icon=$(entry Icon), expected $id"
[ "$(tag id)" = "$id" ] || fail "AppStream id $(tag id), expected $id"
[ "$(tag launchable)" = "$id.desktop" ] || fail "launchable $(tag launchable), expected $id.desktop"
exec_name=$(entry Exec | cut -d' ' -f1)
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"

# The installed program, as the menu starts it: its name is the window class
# the entry expects, its version the newest release of the metadata.
if ! program=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/kvr_davirar" --version); then
  fail "kvr_davirar --version failed"
fi
read -r program_name program_version program_variant <<<"$program"
[ "${program_variant:+ }$program_variant" = "$variant" ] ||
  fail "kvr_davirar --version says '$program', expected the variant '$variant'"
[ "$program_name" = "$(entry StartupWMClass)" ] ||
  fail "program name '$program_name', StartupWMClass '$(entry StartupWMClass)'"
[ "$program_version" = "$version" ] || fail "program version '$program_version', project $version"
newest=$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$prefix/$metainfo" | head -n 1)
[ "$newest" = "$version" ] || fail "newest AppStream release $newest, project version $version"

# Debian's view: a changelog headed with its own package and a version with a
# Debian revision; a copyright file in the machine-readable format that grants
# the Apache licence; the same licence in the metadata.
for package in "${packages[@]}"; do
  changelog="$prefix/share/doc/$package/changelog.Debian.gz"
  copyright="$prefix/share/doc/$package/copyright"
  [ -f "$changelog" ] && [ -f "$copyright" ] || continue
  head=$(gzip -dc "$changelog" | head -n 1)
  [[ $head =~ ^$package\ \($version-[0-9]+\)\  ]] ||
    fail "changelog of $package starts '$head', expected '$package ($version-<revision>) ...'"
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright of $package is not in the machine-readable format"
  grep -qx 'License: Apache-2.0' "$copyright" || fail "copyright of $package names no License: Apache-2.0"
  grep -q '/usr/share/common-licenses/Apache-2.0' "$copyright" ||
    fail "copyright of $package does not point to /usr/share/common-licenses/Apache-2.0"
  if grep -qi 'no licen[cs]e\|all rights reserved\|LicenseRef' "$copyright"; then
    fail "copyright of $package withholds a licence"
  fi
done
[ "$(tag project_license)" = Apache-2.0 ] || fail "AppStream project_license '$(tag project_license)', expected Apache-2.0"
# Every address in the metadata must be one a software centre can fetch: none
# under a name reserved never to resolve.
if bad=$(grep -oE 'https?://[^<"[:space:]]*' "$prefix/$metainfo" |
  grep -E '^https?://([^/:]*\.)?(invalid|example|test|localhost)([/:]|$)'); then
  fail "AppStream metadata names an address that never resolves: $bad"
fi

# Manual pages: English ones in man1, German ones in de/man1 (their section
# headings tell the language).
for page in "${pages[@]}"; do
  english="$prefix/share/man/man1/$page.gz" german="$prefix/share/man/de/man1/$page.gz"
  if [ -f "$english" ] && ! gzip -dc "$english" | grep -q '^\.SH DESCRIPTION'; then
    fail "man1/$page is not English"
  fi
  if [ -f "$german" ] && ! gzip -dc "$german" | grep -q '^\.SH BESCHREIBUNG'; then
    fail "de/man1/$page is not German"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "tst_install: $failures check(s) failed" >&2
  exit 1
fi
echo "tst_install: $(printf '%s\n' "${expected[@]}" | wc -l) files installed and checked, validators passed"
