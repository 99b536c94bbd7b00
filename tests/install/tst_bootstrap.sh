#!/usr/bin/env bash
# The package lists of scripts/bootstrap: the demo gets what builds and shows
# the program and nothing that only the tests or the Debian packages need (a
# fresh machine would fetch clang, LLVM and lintian, some 450 MB, to see the
# window); the tests and the packages get their tools.
#
#   tst_bootstrap.sh <scripts/bootstrap>
set -euo pipefail

bootstrap=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# list_of <task>: the packages, or nothing when the script lists none.
list_of() { bash "$bootstrap" --list "$1" 2>/dev/null || true; }
# expect <task> <has|lacks> <pattern>...: each pattern (an extended regular
# expression for a whole package name) matches some package, or none.
expect() {
  local task=$1 mode=$2 pattern list
  shift 2
  list=$(list_of "$task")
  for pattern in "$@"; do
    if grep -qxE "$pattern" <<<"$list"; then
      [ "$mode" = has ] || fail "$task installs $(grep -xE "$pattern" <<<"$list" | tr '\n' ' ')"
    else
      [ "$mode" = lacks ] || fail "$task does not install $pattern"
    fi
  done
}

# What building and showing the program takes.
expect demo has 'g\+\+' cmake ninja-build qt6-base-dev qt6-base-dev-tools libcurl4-openssl-dev \
  libsimdjson-dev libcpp-httplib-dev libqt6sql6-sqlite qt6-translations-l10n xvfb xdotool
# Only for the tests, the fuzz targets and the packages.
expect demo lacks 'clang.*' 'libclang.*' 'llvm.*' 'lld.*' lintian appstream desktop-file-utils \
  dpkg-dev ccache dbus-daemon
expect test has 'g\+\+' qt6-base-dev clang-14 libclang-rt-14-dev llvm-14 lld-14 dbus-daemon \
  desktop-file-utils appstream iproute2 xvfb xauth xdotool x11-utils
# The touch suite's keyboard test brings up Qt Virtual Keyboard.
expect test has qt6-virtualkeyboard-plugin qml6-module-qtquick-virtualkeyboard \
  qml6-module-qtqml-workerscript qml6-module-qtquick-window qml6-module-qtquick-layouts \
  qml6-module-qt-labs-folderlistmodel
expect demo lacks 'qml6-module-.*' qt6-virtualkeyboard-plugin
expect package has 'g\+\+' qt6-base-dev dpkg-dev file lintian desktop-file-utils appstream
expect package lacks 'clang-[0-9]+' 'llvm.*' xvfb
# The platform plugins the program and the tests use (xcb, offscreen) come
# with libqt6gui6; qt6-qpa-plugins holds only VNC and TUIO.
for task in demo test package; do expect "$task" lacks qt6-qpa-plugins; done
# An unknown task is refused, not taken for "everything".
if bash "$bootstrap" --list nonsense >/dev/null 2>&1; then
  fail "an unknown task is accepted"
fi

if [ "$failures" -ne 0 ]; then
  echo "tst_bootstrap: $failures check(s) failed" >&2
  exit 1
fi
echo "tst_bootstrap: demo $(list_of demo | wc -l), test $(list_of test | wc -l), package $(list_of package | wc -l) packages"
