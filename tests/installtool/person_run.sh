#!/bin/sh
# A person's run of the install tool on the display that xvfb-run gives: starts the program, waits
# for its main window and then for its completion box, saves a screenshot of the screen, clicks the
# box's OK button and waits for the program to end. Prints the titles of the two windows and exits
# with the program's exit code (124 when a window or the end did not come in time).
# Usage: person_run.sh SCREENSHOT BOX_TITLE PROGRAM [ARGUMENT...]
set -u
shot=$1
box_title=$2
shift 2
QT_QPA_PLATFORM=xcb "$@" &
program=$!

give_up() {
    echo "$1" >&2
    kill "$program"
    wait "$program"
    exit 124
}

main=$(timeout 120 xdotool search --sync --onlyvisible --class qInst_Tools | head -n 1)
[ -n "$main" ] || give_up "no main window"
echo "main window: $(xdotool getwindowname "$main")"

box=$(timeout 120 xdotool search --sync --onlyvisible --name "^$box_title\$" | head -n 1)
[ -n "$box" ] || give_up "no completion box"
echo "box: $(xdotool getwindowname "$box")"
import -window root "$shot" || give_up "no screenshot"

# The box's OK button is centred 120 pixels down the box, 28 pixels high.
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove --window "$box" $((WIDTH / 2)) 134 click 1
timeout 120 tail --pid="$program" -f /dev/null || give_up "the program did not end"
wait "$program"
