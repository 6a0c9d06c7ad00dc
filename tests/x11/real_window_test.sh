#!/usr/bin/env bash
# Starts orvane on a real X server (Xvfb, the xcb platform), checks the window's size, place and
# the theme's colours in a screenshot, then closes it through the window manager protocol and
# checks the exit code and that no temporary data is left. Then again on a laptop's 1366 × 768
# screen, started with a folder: the whole window is on the screen and the folder adopted.
#   real_window_test.sh ORVANE SEND_WM_DELETE
set -euo pipefail
orvane="$1"
send_wm_delete="$2"
for tool in Xvfb xdotool convert; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
trap 'kill "${app_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/tmp"

failures=0
check() {
  if [[ "$2" == "$3" ]]; then echo "ok: $1 ($2)"; else echo "FAIL: $1: $2, expected $3"; failures=$((failures + 1)); fi
}

# session SCREEN [ARGUMENT...]: starts Xvfb with SCREEN and orvane with the arguments, leaves
# the window's id in $window and its screenshot in $work/shot.png.
session() {
  local screen="$1"
  shift
  : > "$work/display"
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"

  TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb "$orvane" "$@" > "$work/stdout" 2> "$work/stderr" &
  app_pid=$!

  window=""
  for _ in $(seq 100); do
    window="$(xdotool search --onlyvisible --name '^オルヴァン$' 2>/dev/null | head -n1 || true)"
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  [[ -n "$window" ]] || { echo "FAIL: the window did not appear"; cat "$work/stderr"; exit 1; }
  sleep 0.5  # let the first paint finish
  import -window "$window" "$work/shot.png"
}

# end_session: closes the window as the window manager would and checks what the run leaves.
end_session() {
  "$send_wm_delete" "$window"
  local exit_code=0
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "FAIL: the program did not end after WM_DELETE_WINDOW"
    exit 1
  fi
  wait "$app_pid" || exit_code=$?
  app_pid=""
  check "exit code" "$exit_code" "0"
  check "temporary data left" "$(ls -A "$work/tmp" | grep -E '^orvane|\.html$' | wc -l)" "0"
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

pixel() { convert "$work/shot.png" -format "%[hex:p{$1,$2}]" info:; }
window_geometry() { xdotool getwindowgeometry "$window"; }

session 1280x1024
check "window size" "$(window_geometry | sed -n 's/.*Geometry: //p')" "450x680"
check "window place" "$(window_geometry | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')" "200,200"
check "screenshot size" "$(convert "$work/shot.png" -format '%wx%h' info:)" "450x680"
check "folder button (accent)" "$(pixel 40 175)" "0284C7"
check "disabled load button" "$(pixel 40 310)" "E2E8F0"
check "step 1 badge ring (Active)" "$(pixel 21 112)" "0284C7"
check "step 1 badge disc (Active)" "$(pixel 25 112)" "F0F9FF"
check "step 2 badge disc (Inactive)" "$(pixel 25 270)" "F1F5F9"
check "window background" "$(pixel 5 5)" "FFFFFF"
end_session

mkdir "$work/申請書類"
echo '<a/>' > "$work/申請書類/a.xml"
session 1366x768 "$work/申請書類"
position="$(window_geometry | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')"
read -r x y <<< "$position"
check "window inside a 1366 × 768 screen" "$(( x >= 0 && y >= 0 && x + 450 <= 1366 && y + 680 <= 768 ))" "1"
check "the folder given: step 2 badge ring (Active)" "$(pixel 21 270)" "0284C7"
check "the folder given: load button enabled (accent)" "$(pixel 40 310)" "0284C7"
end_session

if (( failures > 0 )); then exit 1; fi
echo "PASS: real window under Xvfb"
