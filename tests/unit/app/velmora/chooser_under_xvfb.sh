#!/bin/sh
# bin/Velmora, copied into a folder with "UiSet.ini" and "UiSet03.ini" beside
# it and started under Xvfb: the environment chooser shows two buttons at
# start-up, a click on the second makes "UiSet03.ini" the environment file and
# the start-up goes on to the UI thread; SIGTERM then ends it with code 0.
# CORVANA_KEEP_DRAWN (a folder) keeps a screenshot of the chooser.
set -u
program=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/run"
mkdir -p "$tmp/prog"
cp "$program" "$tmp/prog/Velmora"
cp -r "$(dirname "$program")/fonts" "$tmp/prog/fonts" 2>/dev/null
printf '[server]\r\nTYPE=Production\r\n' > "$tmp/prog/UiSet.ini"
printf '[server]\r\nTYPE=Test\r\n' > "$tmp/prog/UiSet03.ini"
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
export KEEP="${CORVANA_KEEP_DRAWN:-}"
unset DISPLAY
out="$tmp/out"
timeout 140 xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
  "$0" > "$1" 2>&1 &
  pid=$!
  i=0
  until grep -q "start: environment: 2 environment files" "$1"; do
    i=$((i + 1)); [ $i -lt 600 ] || { kill -KILL $pid; exit 91; }
    sleep 0.05
  done
  # The chooser: a 200 x 130 top-level window.
  i=0
  until geometry=$(xwininfo -root -tree | grep -E " 200x130\+[0-9]+\+[0-9]+ " | head -1) && [ -n "$geometry" ]; do
    i=$((i + 1)); [ $i -lt 600 ] || { kill -KILL $pid; exit 92; }
    sleep 0.05
  done
  # The window is listed before it is mapped: a click before then meets the root.
  id=$(echo "$geometry" | awk "{print \$1}")
  i=0
  until xwininfo -id "$id" | grep -q "Map State: IsViewable"; do
    i=$((i + 1)); [ $i -lt 600 ] || { kill -KILL $pid; exit 94; }
    sleep 0.05
  done
  sleep 0.5
  [ -n "$KEEP" ] && import -window root "$KEEP/velmora_chooser.png"
  # The second button: 120 x 35 at (40, 60). On a loaded machine the first
  # frame may come after the click: the click is given again until taken.
  # The window is centred after it is first listed, so its place is read
  # again for every click.
  tries=0
  until grep -q "start: environment file" "$1"; do
    tries=$((tries + 1)); [ $tries -le 5 ] || { kill -KILL $pid; exit 95; }
    place=$(xwininfo -id "$id")
    x=$(echo "$place" | sed -n -E "s/^ *Absolute upper-left X: *(-?[0-9]+).*/\1/p")
    y=$(echo "$place" | sed -n -E "s/^ *Absolute upper-left Y: *(-?[0-9]+).*/\1/p")
    xdotool mousemove $((x + 100)) $((y + 77)) sleep 0.2 mousemove $((x + 101)) $((y + 77)) sleep 0.2 click 1
    i=0
    while [ $i -lt 100 ] && ! grep -q "start: environment file" "$1"; do
      i=$((i + 1))
      sleep 0.05
    done
  done
  i=0
  until grep -q "ui: update check" "$1"; do
    i=$((i + 1)); [ $i -lt 1200 ] || { kill -KILL $pid; exit 93; }
    sleep 0.05
  done
  kill -TERM $pid
  wait $pid' "$tmp/prog/Velmora" "$out"
rc=$?
cat "$out"
[ $rc -eq 0 ] || { echo "exit code $rc"; exit 1; }
grep -q -F "start: environment file $tmp/prog/UiSet03.ini" "$out" || { echo "the choice did not become the environment file"; exit 1; }
grep -q -F "stop: exit 0" "$out" || { echo "no orderly end"; exit 1; }
echo "chooser shown, choice taken, start-up went on"
