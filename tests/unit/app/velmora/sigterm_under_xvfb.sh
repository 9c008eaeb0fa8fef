#!/bin/sh
# bin/Velmora started the way scripts/run starts it without a display (under
# xvfb-run), in a temporary home; SIGTERM must end it with the shut-down in
# order and exit code 0.
set -u
program=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/run"
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
unset DISPLAY
out="$tmp/out"
timeout 60 xvfb-run -a -s "-screen 0 1920x1080x24" sh -c '
  "$0" > "$1" 2>&1 &
  pid=$!
  i=0
  until grep -q "ui: update check" "$1"; do
    i=$((i + 1)); [ $i -lt 400 ] || { kill -KILL $pid; exit 91; }
    sleep 0.05
  done
  kill -TERM $pid
  wait $pid' "$program" "$out"
rc=$?
cat "$out"
[ $rc -eq 0 ] || { echo "exit code $rc"; exit 1; }
grep -q "DISPLAY is set" "$out" || { echo "no display was seen"; exit 1; }
last=0
for line in "signal 15: asking UiThread to quit" "ui end: UiThread left the bus" "stop: UiThread ended" \
    "stop: helper-program thread joined" "stop: automatic update run:" "stop: settings store" \
    "stop: PipeThread joined" "stop: PipeProcessThread joined" "stop: background-job thread joined" \
    "stop: log report sender joined" "stop: exit 0"; do
  n=$(grep -n -F "$line" "$out" | head -1 | cut -d: -f1)
  [ -n "$n" ] && [ "$n" -gt "$last" ] || { echo "missing or out of order: $line"; exit 1; }
  last=$n
done
echo "shut down in order"
