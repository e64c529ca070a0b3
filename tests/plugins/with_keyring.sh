#!/bin/sh
# Runs a command beside a private GNOME Keyring on the current (private) session
# bus: a fresh home folder, a login keyring created and unlocked with a fixed test password.
set -eu
HOME=$(mktemp -d /tmp/pellorin-keyring-XXXXXX)
export HOME
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_RUNTIME_DIR="$HOME/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'pellorin-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
trap 'kill $daemon 2>/dev/null || true; rm -rf "$HOME"' EXIT
# Wait (at most 10 s) until the Secret Service owns its name.
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  i=$((i + 1))
  [ "$i" -le 100 ] || { echo "no Secret Service came up" >&2; exit 1; }
  sleep 0.1
done
"$@"
