#!/bin/sh
# A person's run of the install tool on the display that xvfb-run gives: starts the program, waits for
# its main window, saves a picture of it, clicks its Install button, waits for the completion box,
# saves a screenshot of the screen, clicks the box's OK button and waits for the program to end.
# Prints the titles of the windows it saw; exits with the program's exit code (124 when a window or
# the end did not come in time).
# Usage: person_run.sh FOLDER BOX_TITLE PROGRAM [ARGUMENT...]; the pictures are FOLDER/main-window.png
# and FOLDER/complete.png.
set -u
folder=$1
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

# Clicks at X Y inside the window.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

main=$(timeout 120 xdotool search --sync --onlyvisible --class qInst_Tools | head -n 1)
[ -n "$main" ] || give_up "no main window"
echo "main window: $(xdotool getwindowname "$main")"
import -window "$main" "$folder/main-window.png" || give_up "no picture of the main window"
# With one product listed, the Install button spans 20-120 across and 120-145 down the window.
click "$main" 70 132

box=$(timeout 120 xdotool search --sync --onlyvisible --name "^$box_title\$" | head -n 1)
[ -n "$box" ] || give_up "no completion box"
echo "box: $(xdotool getwindowname "$box")"
import -window root "$folder/complete.png" || give_up "no screenshot"
# The box's OK button is centred across the box and spans 120-148 down it.
eval "$(xdotool getwindowgeometry --shell "$box")"
click "$box" $((WIDTH / 2)) 134
timeout 120 tail --pid="$program" -f /dev/null || give_up "the program did not end"
wait "$program"
