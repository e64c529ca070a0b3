#!/usr/bin/env bash
# Runs a command with the front end's node first on PATH (see node-env.sh);
# CTest starts the front end's tests through it.
set -euo pipefail
source "$(dirname "$0")/node-env.sh"
exec "$@"
