#!/usr/bin/env bash
# Plays a game without a display and saves a picture of it: the player runs
# under an X server of its own (Xvfb, 1024x768), plays 5 s once its window
# shows, and the window is saved into PICTURE; then SIGTERM ends it, as Ctrl+C.
# `make run` does this when there is no display.
#     scripts/demo-picture.sh PICTURE PLAYER [PLAYER OPTIONS...] [GAME]
# Status 1 when a tool is missing, or the player ends early or shows no window
# within 60 s. PICTURE is replaced only by a whole new picture: a run that
# fails or is stopped leaves the last one as it was. A SIGINT (Ctrl+C) or
# SIGTERM stops the player, then the X server, at once, and ends the script by
# the same signal (status 130 or 143 in a shell).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 PICTURE PLAYER [PLAYER OPTIONS...] [GAME]" >&2
  exit 2
fi
for tool in Xvfb xdotool import; do
  if ! command -v "$tool" > /dev/null; then
    echo "There is no display, and $tool is missing to run the game without one: run 'make setup'." >&2
    exit 1
  fi
done
shot=$1
shift

player= server= pause= part= folder=
# Stops what runs, the player first: it ends cleanly only while its X
# server is there. A player that does not end within 5 s is killed.
end_children() {
  local pid tries
  if [ -n "$pause" ]; then kill "$pause" 2> /dev/null || true; fi
  for pid in $player $server; do
    kill -TERM "$pid" 2> /dev/null || continue
    for ((tries = 0; tries < 50; ++tries)); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  player= server= pause=
  if [ -n "$part" ]; then rm -f "$part"; fi
  if [ -n "$folder" ]; then rm -rf "$folder"; fi
}
stop() {
  trap '' INT TERM
  end_children
  trap - EXIT "$1"
  kill -s "$1" $$
}
trap end_children EXIT
trap 'stop INT' INT
trap 'stop TERM' TERM

# The X server in a session of its own: a Ctrl+C at the terminal reaches the
# player and this script, which then stop the server after the player.
folder=$(mktemp -d)
: > "$folder/display"  # here before the server's own redirection is made
setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$folder/display" 2> /dev/null &
server=$!
display=
for _ in $(seq 300); do
  display=$(cat "$folder/display")
  if [ -n "$display" ]; then break; fi
  if ! kill -0 "$server" 2> /dev/null; then break; fi
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "The X server (Xvfb) did not start." >&2
  exit 1
fi
export DISPLAY=:$display

env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY "$@" &
player=$!
ended() {
  if kill -0 "$player" 2> /dev/null; then return 1; fi
  local status=0
  wait "$player" || status=$?
  player=
  echo "The player ended early (status $status)." >&2
}
# Its window first: a start-up takes seconds on a slow machine.
window=
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --pid "$player" 2> /dev/null | head -n 1 || true)
  if [ -n "$window" ]; then break; fi
  if ended; then exit 1; fi
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "The player showed no window within 60 s." >&2
  exit 1
fi
# In the background: a signal's trap runs at once, not after the sleep.
sleep 5 &
pause=$!
wait "$pause"
pause=
if ended; then exit 1; fi
# Beside PICTURE, so that the move that replaces it is whole or nothing.
part=$(mktemp "$(dirname "$shot")/.picture-XXXXXX.png")
import -window "$window" "$part"
if [ ! -s "$part" ]; then
  echo "No picture of the game was taken." >&2
  exit 1
fi
# mktemp made it for its owner alone; the picture is as any file the user makes.
chmod "$(printf %o $((0666 & ~0$(umask))))" "$part"
mv -f "$part" "$shot"
part=
echo "The game's window is in $shot."
kill -TERM "$player"
status=0
wait "$player" || status=$?
player=
if [ "$status" -ne 0 ]; then
  echo "The player ended with status $status." >&2
  exit 1
fi
