#!/bin/sh
# Runs one test program (a test case, or the listing gtest_discover_tests
# asks for) in a home of its own: a fresh folder holding HOME and the XDG
# data, config, state, cache and runtime folders, removed when the program
# ends. So no test reads or writes the user's own files, and no two tests see
# each other's: a test that wants a folder shared with its child processes
# passes it down through their environment. Variables the test's own
# ENVIRONMENT names are set after these (cmake -E env in the command) and win.
#   QuorvaneTestLauncher.sh <program> [arguments...]
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-test.XXXXXXXX") || exit 70
cleanup() {
  # A test may leave folders it made read-only.
  chmod -R u+rwX "$root" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
for folder in home data config state cache run; do
  mkdir -m 700 "$root/$folder" || exit 70
done
HOME=$root/home
XDG_DATA_HOME=$root/data
XDG_CONFIG_HOME=$root/config
XDG_STATE_HOME=$root/state
XDG_CACHE_HOME=$root/cache
XDG_RUNTIME_DIR=$root/run
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
"$@"
status=$?
exit $status
