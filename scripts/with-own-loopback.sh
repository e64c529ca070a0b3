#!/usr/bin/env bash
# Runs a command in a network namespace of its own, whose only network is a
# loopback of its own: a suite that needs a fixed loopback port (the sign-in's
# 127.0.0.1:1430) then gets it whatever else on the machine holds that port.
# That takes root (as in CI); elsewhere the command runs on the machine's own
# loopback, and a suite that finds its port held fails.
set -euo pipefail
if [ "${1:-}" = "--inner" ]; then
  shift
  ip link set lo up
  exec "$@"
fi
if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net -- "$0" --inner "$@"
fi
echo "with-own-loopback: no network namespace of its own without root; on the machine's loopback" >&2
exec "$@"
