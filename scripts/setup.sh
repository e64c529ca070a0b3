#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Pellorin:
# the apt packages of scripts/apt-packages.txt, a node that the front end's
# packages accept (see node-env.sh), then the front end's npm packages from its
# lock file. Quick when everything is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node-env.sh"
# No npm here (the machine's, the pinned one) tells to upgrade the machine's npm.
export npm_config_update_notifier=false

mapfile -t wanted < <(grep -v '^\s*#' "$root/scripts/apt-packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  # node and npm may come from elsewhere on a machine; only ask apt when absent.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
    python3) command -v python3 >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  # A fresh machine's unattended upgrades hold apt's locks for a while in its
  # first hour: wait up to 20 minutes for them rather than fail at once. apt
  # waits for dpkg's lock itself; a lock it does not wait for (the package
  # lists') is asked again every 10 s until then.
  apt_waiting() {
    local until=$((SECONDS + 1200)) errors status
    errors=$(mktemp)
    while :; do
      status=0
      $sudo apt-get -o DPkg::Lock::Timeout=1200 "$@" 2>"$errors" || status=$?
      cat "$errors" >&2
      if ((status == 0)) || ! grep -q 'Could not get lock' "$errors" || ((SECONDS >= until)); then
        rm -f "$errors"
        return "$status"
      fi
      echo "setup: apt is busy; asking again in 10 s"
      sleep 10
    done
  }
  apt_waiting update -q
  DEBIAN_FRONTEND=noninteractive apt_waiting install -y -q --no-install-recommends "${missing[@]}"
fi

# An npm integrity (sha512-BASE64) as the hex digits sha512sum prints.
sha512_hex() { printf '%s' "${1#sha512-}" | base64 -d | od -An -v -tx1 | tr -d ' \n'; }

# Brings the pinned node, and the npm it ships with, into .tools/ of the
# checkout through the npm that is there (Debian's npm 9 will do).
fetch_node() {
  local arch
  case "$(uname -m)" in
    x86_64) arch=x64 ;;
    *) echo "setup: no pinned node for $(uname -m); install node $PELLORIN_NODE_VERSION or a newer one the front end accepts" >&2
       exit 1 ;;
  esac
  local tmp; tmp=$(mktemp -d)
  echo "setup: bringing node $PELLORIN_NODE_VERSION and npm $PELLORIN_NPM_VERSION from the npm registry into ${pellorin_node_dir#"$root"/}"
  (cd "$tmp" && npm pack --loglevel=error "node-linux-$arch@$PELLORIN_NODE_VERSION" "npm@$PELLORIN_NPM_VERSION" >/dev/null)
  local f want
  for f in "node-linux-$arch-$PELLORIN_NODE_VERSION.tgz=$PELLORIN_NODE_INTEGRITY_X64" \
           "npm-$PELLORIN_NPM_VERSION.tgz=$PELLORIN_NPM_INTEGRITY"; do
    want=$(sha512_hex "${f#*=}"); f=$tmp/${f%%=*}
    if [ "$(sha512sum "$f" | cut -d' ' -f1)" != "$want" ]; then
      echo "setup: $(basename "$f") is not the pinned one: its sha512 differs" >&2
      rm -rf "$tmp"; exit 1
    fi
  done
  local part="$pellorin_node_dir.part"
  rm -rf "$part"; mkdir -p "$part/lib/node_modules/npm"
  tar xzf "$tmp/node-linux-$arch-$PELLORIN_NODE_VERSION.tgz" -C "$part" --strip-components=1 --no-same-owner
  tar xzf "$tmp/npm-$PELLORIN_NPM_VERSION.tgz" -C "$part/lib/node_modules/npm" --strip-components=1 --no-same-owner
  ln -s ../lib/node_modules/npm/bin/npm-cli.js "$part/bin/npm"
  ln -s ../lib/node_modules/npm/bin/npx-cli.js "$part/bin/npx"
  rm -rf "$tmp" "$pellorin_node_dir"; mv "$part" "$pellorin_node_dir"
  export PATH="$pellorin_node_dir/bin:$PATH"
}

node_accepted() { node "$root/scripts/node-accepts.cjs" "$(readlink -f "$(command -v npm)")"; }

if [ -f "$root/web/package-lock.json" ]; then
  if ! why=$(node_accepted); then
    echo "setup: $why"
    fetch_node
    if ! why=$(node_accepted); then
      echo "setup: the pinned $why; pin a newer one in scripts/node-env.sh" >&2
      exit 1
    fi
  fi
  # The packages are installed again when the lock file, the node or the
  # patches applied to them at install (web/patches) change.
  stamp="$root/web/node_modules/.pellorin-lock"
  wanted_stamp="node $(node --version)
$(cat "$root/web/package-lock.json")
$(cat "$root"/web/patches/*.patch 2>/dev/null | sha256sum)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted_stamp" ]; then
    echo "setup: installing the front end's npm packages"
    (cd "$root/web" && npm ci --no-audit --no-fund)
    printf '%s\n' "$wanted_stamp" >"$stamp"
  fi
fi
