#!/usr/bin/env bash
# Runs a command on an X display of its own: Xvfb on a display number it finds free, with
# openbox as the window manager, so that windows are framed, mapped and exposed as on a
# trader's desktop. Both are stopped when the command ends; its exit status is kept.
set -uo pipefail

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to ten seconds for a file to have content.
wait_for() {
    for _ in $(seq 1 100); do
        [[ -s $1 ]] && return 0
        sleep 0.1
    done
    return 1
}

# A run at a higher scale needs a screen as much larger (QUARREL_XVFB_SCREEN).
Xvfb -displayfd 3 -screen 0 "${QUARREL_XVFB_SCREEN:-1400x1000x24}" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! wait_for "$work/display"; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

openbox --startup "sh -c 'echo ready >$work/wm'" >"$work/openbox.log" 2>&1 &
wm_pid=$!
if ! wait_for "$work/wm"; then
    echo "openbox did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
fi

# The X keyboard library copies length-bounded names with strndup, which AddressSanitizer's
# strict string checks take for reads past the end; the rest of its checks stay on.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi

"$@"
