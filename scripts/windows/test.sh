#!/usr/bin/env bash
# Tests the Windows build under Wine, with a Japanese locale (ANSI code page 932):
#  1. every test executable of build-windows passes;
#  2. orvane-cli.exe list, render, extract and export on the fixture packages give what the
#     Linux orvane-cli gives, apart from the Windows path notation;
#  3. orvane.exe from the ZIP's folder starts on Xvfb, shows its 450x680 window (screenshot
#     kept as dist/orvane-window-wine.png), prints its start-up notices in code page 932, exits
#     with 0 when closed and leaves nothing of its run (orvane*) in the Windows temporary folder;
#  4. started with a ZIP archive on a 1366x768 screen, its whole window is on the screen and the
#     archive adopted; started with an XML file at 144 DPI on 1920x1080, the whole window and
#     with it the preview button are on the screen;
#  5. a verbatim path (\\?\Z:\…) lists and exports as the plain path does; both programs carry
#     their manifest and version resource; two package runs give the same ZIPs.
#   scripts/windows/test.sh
# Builds what is missing first (scripts/windows/build.sh, scripts/windows/package.sh and, for
# the comparison, the Linux build in build/).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build_dir="$root/build-windows"
cache="${ORVANE_WINDOWS_CACHE:-$HOME/.cache/orvane-windows}"

as_root=()
if [[ "$(id -u)" != 0 ]]; then
  as_root=(sudo)
fi
# Waits for another job's package manager instead of failing at once.
apt_get=("${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600)
wanted=(wine64 xvfb xauth x11-utils xdotool imagemagick locales jq python3 libx11-dev)
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if (( ${#missing[@]} > 0 )); then
  "${apt_get[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
# Wine takes its ANSI code page from the locale: 932 needs ja_JP.UTF-8 generated.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  "${as_root[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  "${as_root[@]}" locale-gen >/dev/null
fi

"$here/build.sh" "$build_dir"
"$here/package.sh" "$build_dir" >/dev/null
first_package="$(sha256sum "$root"/dist/orvane-*-win64*.zip)"
"$here/package.sh" "$build_dir" >/dev/null
second_package="$(sha256sum "$root"/dist/orvane-*-win64*.zip)"
prefix="$(cat "$cache/current-prefix")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
package_dir="$root/dist/orvane-$version-win64"
linux_cli="$root/build/cli/orvane-cli"

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-wine-XXXXXX")"
cleanup() {
  [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null
  WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One X server for everything, up before Wine starts its own processes. Under Wine, Qt's
# offscreen platform never reports a window as exposed, so the tests use the Windows platform
# plugin, the one users get, on Xvfb.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

wine="$(dpkg -L wine64 | grep '/wine64$' | head -n 1)"
wineserver="$(dpkg -L wine64 | grep '/wineserver64$' | head -n 1)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8
# No Mono or Gecko: nothing here needs them, and asking for them would wait for an answer.
export WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1
windows_temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"

# Wine shows the host's root as drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "=== test executables under Wine"
# The test programs find Qt and the libraries in the prefix, the compiler's runtime beside it.
export WINEPATH="$(windows_path "$prefix/bin");$(windows_path /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(windows_path /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH="$(windows_path "$prefix/plugins")"
suites_passed=0
suites_failed=0
while IFS=$'\t' read -r name program environment; do
  log="$work/$name.log"
  # Qt Test's own output does not reach a Unix pipe from Wine: it writes its log to a file.
  # shellcheck disable=SC2086
  if (cd "$(dirname "$program")" && env $environment QT_QPA_PLATFORM=windows timeout 900 \
        "$wine" "$program" -o "$(windows_path "$log"),txt" </dev/null >"$work/$name.out" 2>&1); then
    suites_passed=$((suites_passed + 1))
    status=passed
  else
    suites_failed=$((suites_failed + 1))
    status=FAILED
    failures=$((failures + 1))
  fi
  # A test with a main() of its own (not Qt Test) says its verdict on standard output.
  [[ -f "$log" ]] || tr -d '\r' <"$work/$name.out" | grep -E '^(PASS|FAIL)' >"$log" || true
  totals="$(tr -d '\r' <"$log" | grep -E '^(Totals:|PASS:)' | tail -n 1)"
  echo "$name: $status ${totals:-(no summary)}"
  [[ "$status" == passed ]] || tr -d '\r' <"$log" | grep -E '^(FAIL|QFATAL|QWARN)|Loc:' | head -n 20
done < <(ctest --test-dir "$build_dir" --show-only=json-v1 | jq -r '
  .tests[] | select((.command[0] // "") | endswith(".exe")) |
  [.name, .command[0],
   ([.properties[]? | select(.name == "ENVIRONMENT") | .value[] | select(startswith("LC_ALL=") | not)]
    | join(" "))] | @tsv')
echo "test executables: $suites_passed passed, $suites_failed failed"
# The window tests ran both file dialogs (test_toolkit_settings among them): the toolkit's shared
# settings must be as the fresh prefix had them, that is absent.
if "$wine" reg query 'HKCU\Software\QtProject' >/dev/null 2>&1; then
  fail "the dialogs left HKCU\Software\QtProject in the registry"
  "$wine" reg query 'HKCU\Software\QtProject' /s 2>/dev/null | tr -d '\r' | head -n 10
else
  echo "registry: no HKCU\Software\QtProject after the dialogs"
fi

echo "=== orvane-cli.exe against the Linux orvane-cli"
fixtures="$work/fixtures"
mkdir -p "$fixtures"
cp -r "$root/tests/windows/packages/." "$fixtures/"
for package in "$fixtures"/*/; do
  package="${package%/}"
  # Python's zipfile marks the Japanese member names as UTF-8.
  (cd "$package" && python3 -m zipfile -c "$package.zip" .)
done
windows_cli="$package_dir/orvane-cli.exe"
# One notation for both sides, the only differences allowed: Windows paths, that is the Z:
# drive under which Wine shows the host's root and the backslash separators (which listings
# escape as "\\"), become POSIX paths. Line ends are compared as they are: orvane-cli.exe
# writes its listings, pages and files byte for byte as on Linux, LF only.
as_linux() { sed -e 's#\\\\#/#g' -e 's#\\#/#g' -e 's#Z:/#/#g'; }
compare() {
  local what="$1" linux_output="$2" windows_output="$3"
  if diff -u <(as_linux <"$linux_output") <(as_linux <"$windows_output") >"$work/diff" 2>&1; then
    echo "same: $what"
  else
    fail "$what differs (Linux -, Windows +):"
    head -n 30 "$work/diff"
  fi
}
# windows_args ARGUMENT...: the arguments with absolute paths in Windows notation.
windows_args() {
  local argument
  arguments=()
  for argument in "$@"; do
    if [[ "$argument" == /* ]]; then
      arguments+=("$(windows_path "$argument")")
    else
      arguments+=("$argument")
    fi
  done
}
# run_both WHAT ARGUMENT...: both programs with the same arguments; same exit code, same output.
run_both() {
  local what="$1" linux_status=0 windows_status=0
  shift
  windows_args "$@"
  (cd "$fixtures" && "$linux_cli" "$@") >"$work/linux.out" 2>/dev/null || linux_status=$?
  (cd "$fixtures" && "$wine" "$windows_cli" "${arguments[@]}" </dev/null) >"$work/windows.out" 2>"$work/windows.err" \
    || windows_status=$?
  if [[ "$linux_status" != "$windows_status" ]]; then
    fail "$what: exit $windows_status on Windows, $linux_status on Linux"
    tr -d '\r' <"$work/windows.err" | head -n 5
  fi
  compare "$what" "$work/linux.out" "$work/windows.out"
}
# run_into WHAT COMMAND SOURCE: the command writing into a new folder on each side; same exit
# code and the same files, each in one notation.
run_into() {
  local what="$1" command="$2" source="$3" linux_status=0 windows_status=0 file
  local linux_tree="$work/$command-linux-${source##*/}" windows_tree="$work/$command-windows-${source##*/}"
  "$linux_cli" "$command" "$source" "$linux_tree" >/dev/null 2>&1 || linux_status=$?
  windows_args "$source" "$windows_tree"
  "$wine" "$windows_cli" "$command" "${arguments[@]}" </dev/null >/dev/null 2>"$work/windows.err" || windows_status=$?
  if [[ "$linux_status" != "$windows_status" ]]; then
    fail "$what: exit $windows_status on Windows, $linux_status on Linux"
    tr -d '\r' <"$work/windows.err" | head -n 5
  fi
  for tree in "$linux_tree" "$windows_tree"; do
    [[ -d "$tree" ]] || continue
    while IFS= read -r -d '' file; do
      as_linux <"$file" >"$work/one-file" && cat "$work/one-file" >"$file"
    done < <(find "$tree" -type f -print0)
  done
  if diff -r "$linux_tree" "$windows_tree" >"$work/diff" 2>&1; then
    echo "same: $what ($(find "$linux_tree" -type f 2>/dev/null | wc -l) files)"
  else
    fail "$what differs:"
    head -n 30 "$work/diff"
  fi
}
if [[ -f "$windows_cli" ]]; then
  "$root/scripts/build.sh" "$root/build" >/dev/null
else
  echo "SKIP: orvane-cli.exe is not part of the Windows build yet; no CLI comparison"
fi
if [[ -f "$windows_cli" ]]; then
  # A failure gives the same exit code and no data on standard output.
  run_both "list of a missing folder" list "$fixtures/missing"
  run_both "render of a missing file" render "$fixtures/missing.xml"
fi
for package in notice sjis eucjp; do
  [[ -f "$windows_cli" ]] || break
  run_both "list $package/" list "$fixtures/$package"
  run_both "list $package.zip" list "$fixtures/$package.zip"
  run_both "list --json $package.zip" list --json "$fixtures/$package.zip"
  while IFS= read -r -d '' document; do
    relative="${document#"$fixtures/"}"
    run_both "render $relative" render "$document"
    run_both "render --no-xslt $relative" render --no-xslt "$document"
  done < <(find "$fixtures/$package" -name '*.xml' -print0 | sort -z)
  run_into "extract $package.zip" extract "$fixtures/$package.zip"
  run_into "export $package.zip" export "$fixtures/$package.zip"
done

if [[ -f "$windows_cli" ]]; then
  echo "=== verbatim paths"
  windows_args "$fixtures/notice" "$work/export-plain" "$work/export-verbatim"
  plain="${arguments[0]}"
  "$wine" "$windows_cli" list "$plain" </dev/null >"$work/plain.out" 2>/dev/null || true
  "$wine" "$windows_cli" list "\\\\?\\$plain" </dev/null >"$work/verbatim.out" 2>/dev/null || true
  cmp -s "$work/plain.out" "$work/verbatim.out" && echo "same: list of \\?\ path" \
    || { fail "list of a \\?\ path differs:"; diff "$work/plain.out" "$work/verbatim.out" | head -n 10; }
  "$wine" "$windows_cli" export "$plain" "${arguments[1]}" </dev/null >/dev/null 2>&1 || true
  "$wine" "$windows_cli" export "\\\\?\\$plain" "${arguments[2]}" </dev/null >/dev/null 2>&1 || true
  diff -r "$work/export-plain" "$work/export-verbatim" >"$work/diff" 2>&1 && echo "same: export of \\?\ path" \
    || { fail "export of a \\?\ path differs:"; head -n 10 "$work/diff"; }
fi

echo "=== the package's papers"
[[ "$first_package" == "$second_package" ]] && echo "package: the same bytes twice" \
  || fail "two package runs gave different ZIPs"
for program in orvane.exe orvane-cli.exe; do
  # The manifest is stored as it is written, the version strings in UTF-16.
  if grep -q longPathAware "$package_dir/$program" &&
     python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); sys.exit(0 if all(t.encode("utf-16-le") in d for t in ("ProductName","FileVersion",sys.argv[2])) else 1)' \
       "$package_dir/$program" "$version"; then
    echo "papers: $program has its manifest and version $version"
  else
    fail "$program lacks its manifest or version resource"
  fi
done

# wait_for_window: the id of Orvane's window in $window once it shows, empty after 30 s.
wait_for_window() {
  window=""
  for _ in $(seq 300); do
    window="$(xdotool search --onlyvisible --name '^オルヴァン$' 2>/dev/null | head -n 1 || true)"
    [[ -n "$window" ]] && break
    sleep 0.1
  done
}

echo "=== orvane.exe on Xvfb"
unset QT_PLUGIN_PATH WINEPATH  # the packed folder must do on its own
rm -rf "$windows_temp"/orvane*
(cd "$package_dir" && exec "$wine" orvane.exe >"$work/orvane.out" 2>"$work/orvane.err") &
app_pid=$!
wait_for_window
if [[ -z "$window" ]]; then
  fail "the window did not appear"
  tr -d '\r' <"$work/orvane.err" | tail -n 20
else
  sleep 2  # the first paint
  screenshot="$root/dist/orvane-window-wine.png"
  import -window root "$screenshot"
  geometry="$(xwininfo -id "$window" | sed -n 's/.*-geometry \([0-9]*x[0-9]*\).*/\1/p')"
  [[ "$geometry" == 450x680 ]] && echo "window: 450x680" || fail "window geometry $geometry, expected 450x680"
  echo "screenshot: $screenshot"
  # The theme's colours where the Linux window test finds them.
  import -window "$window" "$work/shot.png"
  pixel() { convert "$work/shot.png" -format "%[hex:p{$1,$2}]" info:; }
  for probe in "folder button:40:175:0284C7" "disabled load button:40:310:E2E8F0" \
               "step 1 badge ring:21:112:0284C7" "window background:5:5:FFFFFF"; do
    IFS=: read -r label x y colour <<<"$probe"
    found="$(pixel "$x" "$y")"
    [[ "$found" == "$colour" ]] && echo "colour: $label $found" || fail "$label is $found, expected $colour"
  done
  cc -o "$work/send_wm_delete" "$root/tests/x11/send_wm_delete.c" -lX11
  "$work/send_wm_delete" "$window"
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [[ "$status" == 0 ]] && echo "closed: exit 0" || fail "orvane.exe exited with $status"
fi
# The notices reach a Japanese console in its code page, 932.
if iconv -f CP932 -t UTF-8 <"$work/orvane.out" | grep -q '^情報: Qt WebEngine Widgets'; then
  echo "notices: in code page 932"
else
  fail "start-up notices are not in code page 932: $(od -c "$work/orvane.out" | head -n 3)"
fi
left="$(find "$windows_temp" -maxdepth 1 -name 'orvane*' | wc -l)"
[[ "$left" == 0 ]] && echo "temporary folder: no orvane_ directory, preview or record left" || fail "$left orvane entries left in $windows_temp"

# start_on SCREEN DPI ARGUMENT: orvane.exe from the packed folder on an X server of its own.
start_on() {
  local screen="$1" dpi="$2" argument="$3"
  # Wine takes the screen's size from the display its first process met: start it anew.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  exec 4>"$work/display2"
  Xvfb -displayfd 4 -screen 0 "${screen}x24" -nolisten tcp >"$work/xvfb2.log" 2>&1 &
  second_xvfb=$!
  exec 4>&-
  for _ in $(seq 100); do [[ -s "$work/display2" ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$work/display2")"
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  (cd "$package_dir" && exec "$wine" orvane.exe "$argument" >/dev/null 2>"$work/orvane.err") &
  app_pid=$!
  wait_for_window
  [[ -n "$window" ]] && sleep 2
}
# end_on: closes the window and the second X server.
end_on() {
  local status=0
  "$work/send_wm_delete" "$window"
  wait "$app_pid" || status=$?
  app_pid=""
  [[ "$status" == 0 ]] || fail "orvane.exe exited with $status"
  "$wineserver" -w 2>/dev/null || true
  kill "$second_xvfb" 2>/dev/null || true
  wait "$second_xvfb" 2>/dev/null || true
  rm -f "$work/display2"
}
# window_box: left top width height of the window's frame on its screen.
window_box() {
  xwininfo -id "$window" -frame \
    | sed -n -e 's/.*Absolute upper-left X: *//p' -e 's/.*Absolute upper-left Y: *//p' \
             -e 's/.*Width: *//p' -e 's/.*Height: *//p' | tr '\n' ' '
}
if [[ -x "$work/send_wm_delete" ]]; then
  start_on 1366x768 96 "$(windows_path "$fixtures/notice.zip")"
  if [[ -z "$window" ]]; then
    fail "the window did not appear on the 1366x768 screen"
  else
    read -r x y width height <<<"$(window_box)"
    (( x >= 0 && y >= 0 && x + width <= 1366 && y + height <= 768 )) \
      && echo "1366x768: the whole window on the screen at $x,$y" \
      || fail "1366x768: the window at $x,$y ${width}x$height leaves the screen"
    import -window "$window" "$work/shot2.png"
    ring="$(convert "$work/shot2.png" -format '%[hex:p{21,270}]' info:)"
    [[ "$ring" == 0284C7 ]] && echo "1366x768: the archive given is adopted (step 2 active)" \
      || fail "1366x768: step 2 is not active after starting with an archive ($ring)"
    end_on
  fi
  document="$(find "$fixtures/notice" -name '*.xml' | sort | head -n 1)"
  start_on 1920x1080 144 "$(windows_path "$document")"
  if [[ -z "$window" ]]; then
    fail "the window did not appear at 144 DPI"
  else
    read -r x y width height <<<"$(window_box)"
    # 675 × 1020 pixels and the title bar: the whole of it, step 4's button with it, fits 1080.
    (( x >= 0 && y >= 0 && x + width <= 1920 && y + height <= 1080 )) \
      && echo "144 DPI: the whole window on the screen at $x,$y, ${width}x$height" \
      || fail "144 DPI: the window at $x,$y ${width}x$height leaves the screen"
    end_on
  fi
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
fi

echo "windows test: $failures failures"
(( failures == 0 ))
