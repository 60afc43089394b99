#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Fenmor needs.
# Idempotent: asks apt only for what is missing, and refreshes the package lists
# only when something is. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  qtkeychain-qt6-dev libqt6opengl6-dev libxcb1-dev
  libsqlitecpp-dev libsqlite3-dev sqlite3 nlohmann-json3-dev
  libssl-dev libargon2-dev libzip-dev libqrencode-dev libmicrohttpd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-core fonts-material-design-icons-iconfont
  # Not for the suite, which runs offscreen: xvfb-run (with the xauth it
  # calls) takes the screens' pictures under a real X server, the step
  # docs/developing.md names under "The test suite".
  xvfb xauth
  clang libclang-rt-dev llvm clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
