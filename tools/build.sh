#!/usr/bin/env bash
# build.sh DIR [cmake options...] — configures (once) and builds into DIR.
set -euo pipefail
dir=$1; shift
# The compile cache keys on paths relative to the checkout, so other clones and worktrees of
# the same commit share it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$dir" -j"$(nproc)"
