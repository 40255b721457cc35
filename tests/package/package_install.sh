#!/usr/bin/env bash
# Usage: package_install.sh BUILD_DIR [CPACK]
# Makes the Debian packages of BUILD_DIR in a temporary folder, unpacks them into a temporary
# root, and starts the installed application (offscreen, with a home of its own) and the
# installed store server from there. Uses only temporary folders and a free port.
set -euo pipefail
export LC_ALL=C.UTF-8

build="$1"
cpack="${2:-cpack}"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Shows a file when the step that wrote it went wrong.
show() {
  echo "--- $1" >&2
  cat "$1" >&2 || true
}

for tool in dpkg-deb dpkg-shlibdeps file curl; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done

# --- the packages -------------------------------------------------------------------------

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1; then
  show "$work/cpack.log"
  fail "cpack"
fi

# The one package of each name (general-pos_ does not match general-pos-store-server_).
only() {
  local matches=("$work"/packages/"$1"_*.deb)
  if [ ${#matches[@]} -ne 1 ] || ! [ -f "${matches[0]}" ]; then
    fail "expected one $1 package, got: ${matches[*]}"
  fi
  echo "${matches[0]}"
}
app_deb="$(only general-pos)"
server_deb="$(only general-pos-store-server)"

# Depends must name the libraries the programs link (dpkg-shlibdeps) and the plug-ins they load,
# or an install on a fresh machine starts a program that cannot run.
check_depends() {
  local deb="$1"
  shift
  local depends
  depends="$(dpkg-deb -f "$deb" Depends)"
  for needed in "$@"; do
    grep -Eq "(^|, |\| )$needed(t64)?( |,|$)" <<<"$depends" \
      || fail "$(basename "$deb"): Depends lacks $needed: $depends"
  done
}
check_depends "$app_deb" libc6 libqt6widgets6 libqt6sql6-sqlite
check_depends "$server_deb" libc6 libqt6core6 libsqlite3-0
[ "$(dpkg-deb -f "$app_deb" Package)" = general-pos ] || fail "app package name"
[ "$(dpkg-deb -f "$server_deb" Package)" = general-pos-store-server ] || fail "server package name"

# Every file lies where a package of its kind belongs: nothing of the tests, benchmarks or
# test libraries, no server in the application package and no application in the server's.
check_contents() {
  local deb="$1" allowed="$2" path
  while read -r path; do
    case "$path" in
      ./ | ./usr/ | ./usr/bin/ | ./usr/share/) ;;
      *) grep -Eq "^($allowed)" <<<"${path#./}" || fail "$(basename "$deb") carries $path" ;;
    esac
  done < <(dpkg-deb -c "$deb" | awk '{ print $6 }')
}
check_contents "$app_deb" 'usr/bin/general-pos$|usr/share/general-pos/|usr/share/applications/|'\
'usr/share/icons/$|usr/share/icons/hicolor/'
check_contents "$server_deb" \
  'usr/bin/general-pos-store-server$|usr/share/general-pos-store-server/'

# --- the application, unpacked ---------------------------------------------------------------

root="$work/root"
dpkg-deb -x "$app_deb" "$root"
share="$root/usr/share"

[ -x "$root/usr/bin/general-pos" ] || fail "usr/bin/general-pos is not an executable"
for face in Regular Medium Bold Black; do
  [ -s "$share/general-pos/fonts/Tajawal-$face.ttf" ] || fail "font Tajawal-$face.ttf missing"
done
for face in Regular Bold; do
  [ -s "$share/general-pos/fonts/NotoSansArabic-$face.ttf" ] || fail "font NotoSansArabic-$face.ttf missing"
done
[ -s "$share/general-pos/fonts/OFL.txt" ] || fail "the fonts' licence is missing"
[ -s "$share/general-pos/fonts/NotoSansArabic-OFL.txt" ] || fail "Noto Sans Arabic's licence is missing"

file -b "$share/icons/hicolor/scalable/apps/general-pos.svg" | grep -q SVG \
  || fail "the scalable icon is not an SVG picture"
file -b "$share/icons/hicolor/256x256/apps/general-pos.png" | grep -q 'PNG image data, 256 x 256' \
  || fail "the 256 px icon is not a 256 x 256 PNG picture"

desktop="$share/applications/general-pos.desktop"
[ -f "$desktop" ] || fail "the desktop entry is missing"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
for line in 'Type=Application' 'Name=General POS' 'Exec=general-pos' 'Icon=general-pos' \
  'Categories=Office;Finance;'; do
  grep -qx "$line" "$desktop" || fail "the desktop entry lacks: $line"
done
for key in 'Name\[ar\]' 'Comment' 'Comment\[ar\]'; do
  grep -Eq "^$key=.+" "$desktop" || fail "the desktop entry lacks a value for $key"
done
# The Arabic name is Arabic (letters of the Arabic block), not a copy of the English one.
grep -P '^Name\[ar\]=' "$desktop" | grep -qP '\p{Arabic}' || fail "Name[ar] is not Arabic"

# Started from the unpacked root with a home of its own: the application opens its preferences
# store in its data folder when it builds its first screen, and it must still be running well
# after the splash has handed over to the next screen.
home="$work/home"
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
store="$home/.local/share/GeneralPos/general-pos/preferences.sqlite"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/.local/share" \
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
  "$root/usr/bin/general-pos" >"$work/app.out" 2>&1 &
app=$!
pids+=("$app")

for _ in $(seq 150); do
  [ -s "$store" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$store" ]; then
  show "$work/app.out"
  fail "the installed application created no preferences store (or stopped early)"
fi
[ "$(head -c 15 "$store")" = "SQLite format 3" ] || fail "the preferences store is no SQLite file"
# Past the splash (2 s) and into the screen after it.
sleep 4
if ! kill -0 "$app" 2>/dev/null; then
  show "$work/app.out"
  fail "the installed application stopped by itself"
fi
kill -TERM "$app"
status=0
wait "$app" || status=$?
# Ended by the TERM signal (128 + 15), or by a clean exit should it handle TERM itself.
if [ "$status" -ne 143 ] && [ "$status" -ne 0 ]; then
  show "$work/app.out"
  fail "the installed application ended with status $status on TERM"
fi
pids=()
# Its startup complaints (an unreadable store, a missing font) go to the standard error.
if grep -E 'خطأ|Error' "$work/app.out" >&2; then
  fail "the installed application reported errors while starting"
fi

# --- the store server, unpacked --------------------------------------------------------------

dpkg-deb -x "$server_deb" "$root"
sample="$share/general-pos-store-server/sample"
[ -x "$root/usr/bin/general-pos-store-server" ] || fail "usr/bin/general-pos-store-server missing"
[ -s "$sample/products.json" ] || fail "the sample catalogue is missing"
# A file only this unpacked copy has (a picture by its name, as only documents and pictures are
# served): served, it proves the default data folder is the installed sample and not the one in
# the sources.
echo "installed sample" >"$sample/only-here.png"

# Started without --db, with a data folder of its own: the orders go there.
server_data="$work/server-home/.local/share"
mkdir -p "$server_data"
env XDG_DATA_HOME="$server_data" \
  "$root/usr/bin/general-pos-store-server" --port 0 >"$work/server.out" 2>&1 &
server=$!
pids+=("$server")
base=""
for _ in $(seq 100); do
  base="$(sed -n 's/^Base address: //p' "$work/server.out")"
  [ -n "$base" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$base" ]; then
  show "$work/server.out"
  fail "the installed store server did not start"
fi

# Straight to the loopback server, whatever proxy the environment names.
curl() { command curl --noproxy '*' -fsS "$@"; }
curl -o "$work/products.json" "${base}products.json" || fail "GET ${base}products.json"
cmp -s "$work/products.json" "$sample/products.json" \
  || fail "products.json differs from the installed sample's"
[ "$(curl "${base}only-here.png")" = "installed sample" ] \
  || fail "the server's default data folder is not the installed sample"
orders="$server_data/general-pos-store-server/orders.db"
grep -qxF "Orders are kept in $orders" "$work/server.out" \
  || fail "the installed store server does not say that orders are kept in $orders"
[ "$(stat -c %a "$orders")" = 600 ] || fail "the order database is not 0600"

kill -TERM "$server"
status=0
wait "$server" || status=$?
[ "$status" -eq 0 ] || fail "the installed store server ended with status $status on TERM"
pids=()

echo "package_install: both packages install and start"
