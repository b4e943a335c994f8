#!/usr/bin/env bash
# Drives the built pmmorvel as a user would: text onto the clipboard, the
# buttons clicked with xdotool, the clipboard read back with xclip; then the
# window closed as a window manager closes it, while the program waits for a
# clipboard owner that never answers.
# Usage: pmmorvel_end_to_end.sh <pmmorvel> <envelope_of> <wm_close> <selection_peer> <screenshot.png>
set -euo pipefail
pmmorvel=$1 envelope_of=$2 wm_close=$3 selection_peer=$4 screenshot=$5
title="PMMorvel - Clipboard Encryption"

work=$(mktemp -d)
pid="" peer="" manager=""
cleanup() {
    for process in $pid $peer $manager; do kill "$process" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls a condition for up to 20 seconds.
wait_for() {
    local what=$1
    shift
    for ((i = 0; i < 200; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    fail "timed out waiting for $what"
}

clipboard_equals() { xclip -selection clipboard -o >"$work/clipboard" 2>/dev/null && cmp -s "$work/clipboard" "$1"; }
process_ended() { ! kill -0 "$pid" 2>/dev/null; }
xclip_ended() { ! kill -0 "$xclip_pid" 2>/dev/null; }

# Both the program and the expected result use the same key file.
export MORVELKEY="$work/key"
printf 'correct horse battery staple 0123456789' >"$MORVELKEY"
unset MORVELPAR

# The text as other programs hold it (line feeds), and as the text area hands it out.
printf 'Meet me at the old mill\nat nine.\n\n-- B\n' >"$work/plain"
sed 's/$/\r/' "$work/plain" >"$work/plain.crlf"
"$envelope_of" <"$work/plain.crlf" >"$work/envelope"

# Start-up failures: one message on standard error, status 1, no window. A
# sanitizer report (status 86) or a crash is not such a failure.
starts_and_fails() {
    local expected=$1 status=0
    shift
    "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$status" -eq 1 ] || fail "pmmorvel ended with status $status, not 1: $*"
    [ "$(cat "$work/stderr")" = "$expected" ] || fail "message was: $(cat "$work/stderr")"
    [ ! -s "$work/stdout" ] || fail "pmmorvel wrote to standard output"
}
printf 'lengths 0 0 0 0 0 0 0 0\n' >"$work/bad.par"
starts_and_fails "pmmorvel: unusable parameter file '$work/bad.par': lengths[0] = 0: a register needs at least one cell" \
    env MORVELPAR="$work/bad.par" "$pmmorvel"
# A folder opens but cannot be read: an empty parameter file.
mkdir "$work/folder"
starts_and_fails "pmmorvel: unusable parameter file '$work/folder': lengths[0] = 0: a register needs at least one cell; reading stopped at line 1: Is a directory" \
    env MORVELPAR="$work/folder" "$pmmorvel"
# Reading a process's own memory from offset 0 fails with EIO, as a failing disk does.
starts_and_fails "pmmorvel: unusable parameter file '/proc/self/mem': lengths[0] = 0: a register needs at least one cell; reading stopped at line 1: Input/output error" \
    env MORVELPAR=/proc/self/mem "$pmmorvel"
starts_and_fails "pmmorvel: cannot create the main window: cannot open the X display ''" \
    env -u DISPLAY -u MORVELKEY "$pmmorvel"

# A parameter file not read to its end and a key file that cannot be read:
# the program starts, after one warning line for each.
printf 'lengths 23 29 31 37 41 43 47 53\nprerun 64 tab_manip on\n' >"$work/stop.par"
MORVELPAR="$work/stop.par" MORVELKEY="$work/folder" "$pmmorvel" 2>"$work/warned" &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
[ -n "$wid" ] || fail "the window did not appear after warnings"
"$wm_close" "$wid"
wait_for "the warned program to end" process_ended
wait "$pid" || fail "pmmorvel ended with status $? after warnings"
pid=""
printf '%s\n' \
    "pmmorvel: warning: parameter file '$work/stop.par': reading stopped at line 2, word 'on' as tab_manip: not a number" \
    "pmmorvel: warning: key file '$work/folder' (MORVELKEY) cannot be read: Is a directory; the keystream is the same as with no key file" \
    >"$work/warned.expected"
cmp -s "$work/warned" "$work/warned.expected" || fail "warnings were: $(cat "$work/warned")"

# Arguments change nothing. The key file is short, which is said once.
"$pmmorvel" --ignored argument 2>"$work/main.stderr" &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
[ -n "$wid" ] || fail "the window did not appear"

# At the lower-left corner of the 1280x1024 screen, 341 x 159 dialog units.
info=$(xwininfo -id "$wid")
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
width=$(awk '/Width:/ {print $NF}' <<<"$info")
height=$(awk '/Height:/ {print $NF}' <<<"$info")
[ "$x" -eq 0 ] || fail "window at x=$x"
[ $((y + height)) -eq 1024 ] || fail "window bottom at $((y + height))"
((width > 800 && width < 900 && height > 350 && height < 400)) || fail "window is ${width}x$height"
# An X class of its own, for window managers and their settings.
[ "$(xprop -id "$wid" WM_CLASS)" = 'WM_CLASS(STRING) = "PMMorvel", "PMMorvel"' ] ||
    fail "window class: $(xprop -id "$wid" WM_CLASS)"

# Clicks the centre of a button given in dialog units (x y cx cy).
click() {
    local px=$(((2 * $1 + $3) * width / (2 * 341)))
    local py=$(((2 * 159 - 2 * $2 - $4) * height / (2 * 159)))
    xdotool mousemove --window "$wid" "$px" "$py" click 1
}
get_clipboard() { click 205 114 88 12; }
encrypt() { click 206 90 88 12; }
decrypt() { click 207 66 88 12; }
put_modified() { click 206 42 112 12; }

# The text of a file onto the clipboard, Get, Encrypt, Put modified, and the
# envelope of a second file expected on the clipboard. xclip hands the text
# over once more after our own check, then ends: that is the sign that the
# window has taken it.
encrypt_through_the_clipboard() {
    local plain=$1 envelope=$2
    xclip -selection clipboard -loops 2 -quiet <"$plain" 2>/dev/null &
    xclip_pid=$!
    wait_for "xclip to hold the text" clipboard_equals "$plain"
    get_clipboard
    wait_for "the window to paste the clipboard" xclip_ended
    encrypt
    put_modified
    wait_for "the envelope on the clipboard" clipboard_equals "$envelope"
}

encrypt_through_the_clipboard "$work/plain" "$work/envelope"

get_clipboard
decrypt
put_modified
wait_for "the decrypted text on the clipboard" clipboard_equals "$work/plain"

import -window "$wid" "$screenshot"

# The close request reaches the window while Get waits for the silent owner:
# the wait ends and the program with it.
echo "never handed over" | "$selection_peer" owner --silent >"$work/peer" &
peer=$!
wait_for "the silent owner" grep -q ready "$work/peer"
get_clipboard
sleep 0.5
"$wm_close" "$wid"
wait_for "the program to end" process_ended
wait "$pid" || fail "pmmorvel ended with status $?"
pid=""
# xclip would wait for the silent owner for ever.
kill "$peer"
peer=""
[ "$(cat "$work/main.stderr")" = "pmmorvel: warning: key file '$MORVELKEY' (MORVELKEY) holds only 35 of the 560 non-whitespace bytes a complete key needs" ] ||
    fail "standard error was: $(cat "$work/main.stderr")"

# A clipboard manager keeps what the program put on the clipboard after the
# program has ended: here an envelope larger than one X request, which goes
# to the manager in pieces.
"$selection_peer" manager >"$work/manager" &
manager=$!
wait_for "the clipboard manager" grep -q ready "$work/manager"
yes 'The quick brown fox jumps over the lazy dog.' | head -n 7000 >"$work/large" || true
sed 's/$/\r/' "$work/large" >"$work/large.crlf"
"$envelope_of" <"$work/large.crlf" >"$work/large.envelope"
"$pmmorvel" 2>/dev/null &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
[ -n "$wid" ] || fail "the window did not appear again"
encrypt_through_the_clipboard "$work/large" "$work/large.envelope"
"$wm_close" "$wid"
wait_for "the program to end after the hand-over" process_ended
wait "$pid" || fail "pmmorvel ended with status $? after the hand-over"
pid=""
clipboard_equals "$work/large.envelope" || fail "the envelope left the clipboard with the program"
kill "$manager"
manager=""

# Starts pmmorvel in the background and waits for its window (pid, wid), one
# other than the window $2 already open.
start_pmmorvel() {
    "$pmmorvel" 2>/dev/null &
    pid=$!
    for ((i = 0; i < 200; i++)); do
        wid=$(xdotool search --onlyvisible --name "^$title\$" | grep -vx "${2:-0}" | head -n 1) || true
        [ -z "$wid" ] || return 0
        sleep 0.1
    done
    fail "the window did not appear: $1"
}

# A clipboard manager that never answers, or refuses: the program still ends, with status 0.
for misbehaviour in silent refuse; do
    "$selection_peer" manager "$misbehaviour" >"$work/manager" &
    manager=$!
    wait_for "the $misbehaviour clipboard manager" grep -q ready "$work/manager"
    start_pmmorvel "before a $misbehaviour manager"
    encrypt_through_the_clipboard "$work/plain" "$work/envelope"
    "$wm_close" "$wid"
    wait_for "the program to end beside a $misbehaviour manager" process_ended
    wait "$pid" || fail "pmmorvel ended with status $? beside a $misbehaviour manager"
    pid=""
    kill "$manager"
    manager=""
done

# Two windows hand a large envelope to each other: the second takes the
# first's, decrypts it and puts the text back.
start_pmmorvel "the first of two"
first_pid=$pid first_wid=$wid
encrypt_through_the_clipboard "$work/large" "$work/large.envelope"
start_pmmorvel "the second of two" "$first_wid"
get_clipboard
decrypt
put_modified
wait_for "the second window's text on the clipboard" clipboard_equals "$work/large"
for window in "$wid" "$first_wid"; do "$wm_close" "$window"; done
wait_for "the second window to end" process_ended
wait "$pid" || fail "the second pmmorvel ended with status $?"
pid=$first_pid
wait_for "the first window to end" process_ended
wait "$pid" || fail "the first pmmorvel ended with status $?"
pid=""
# Ctrl-\ (SIGQUIT) with core dumps allowed ends the program without a core
# file, which would hold the key material. A background job may start with
# SIGQUIT ignored; a terminal's foreground program does not.
(
    cd "$work"
    ulimit -c unlimited 2>/dev/null || true
    exec env --default-signal=QUIT "$pmmorvel" 2>/dev/null
) &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
[ -n "$wid" ] || fail "the window did not appear before SIGQUIT"
kill -QUIT "$pid"
wait_for "the program to end by SIGQUIT" process_ended
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq $((128 + 3)) ] || fail "pmmorvel ended with status $status after SIGQUIT"
! compgen -G "$work/core*" >/dev/null || fail "SIGQUIT left a core file: $(ls "$work"/core*)"

echo "pmmorvel end to end: passed"
