#!/usr/bin/env bash
# Plays a game without a display and saves a picture of it: the player runs
# under an X server of its own (Xvfb, 1024x768), plays 5 s once its window
# shows, and the window is saved into PICTURE; then SIGTERM ends it, as Ctrl+C.
# `make run` does this when there is no display.
#     scripts/demo-picture.sh PICTURE PLAYER [PLAYER OPTIONS...] [GAME]
# Status 1 when a tool is missing, or the player ends early or shows no window
# within 60 s.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 PICTURE PLAYER [PLAYER OPTIONS...] [GAME]" >&2
  exit 2
fi
for tool in xvfb-run xdotool import; do
  if ! command -v "$tool" > /dev/null; then
    echo "There is no display, and $tool is missing to run the game without one: run 'make setup'." >&2
    exit 1
  fi
done
shot=$1
shift
rm -f "$shot"
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY bash -c '
  shot=$1; shift
  "$@" & player=$!
  ended() {
    if kill -0 "$player" 2> /dev/null; then return 1; fi
    wait "$player" && status=0 || status=$?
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
    kill -TERM "$player"
    wait "$player" || true
    exit 1
  fi
  sleep 5
  if ended; then exit 1; fi
  import -window "$window" "$shot"
  kill -TERM "$player"
  wait "$player"
' demo-picture "$shot" "$@"
if [ ! -s "$shot" ]; then
  echo "No picture of the game was taken." >&2
  exit 1
fi
