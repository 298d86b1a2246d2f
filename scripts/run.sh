#!/usr/bin/env bash
# Builds, installs into a local installation folder (default: install/, or $PELLION_HOME) and runs
# the service in the foreground on the embedded default. Ctrl-C stops it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
home=${PELLION_HOME:-$top/install}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" build-release -DCMAKE_BUILD_TYPE=Release -DPELLION_BUILD_TESTS=OFF -DPELLION_BUILD_BENCH=OFF
cmake --install "$top/build-release" --prefix "$home"
if [[ ! -x "$home/PellionProService" ]]; then
  echo "Built and installed into $home. The service program is not part of this build yet."
  exit 0
fi

# The console's port: the configuration's ConfigPort, else the first start's 5001.
port=$(sed -n 's/^[[:space:]]*ConfigPort[[:space:]]*=[[:space:]]*\([0-9][0-9]*\).*/\1/p' \
  "$home/PellionProService.ini" 2>/dev/null | head -n 1 || true)
port=${port:-5001}
# A console that cannot listen is reported by the service too, but only after the address below.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  settings="$home/PellionProService.ini"
  echo "Port $port is in use by another program: choose another port for the console." >&2
  if [[ -e "$settings" ]]; then
    echo "Change ConfigPort= in the [ConfigSite] section of $settings." >&2
  else
    echo "For example: printf '[ConfigSite]\\nConfigPort=5002\\n' > $settings" >&2
  fi
  exit 1
fi
# A first start writes ConfigTLS=1; a settings file without it (an older installation) keeps HTTP.
scheme=https
if [[ -e "$home/PellionProService.ini" ]] &&
  ! grep -Eiq '^[[:space:]]*ConfigTLS[[:space:]]*=[[:space:]]*[1-9]' "$home/PellionProService.ini"; then
  scheme=http
fi
echo "Web console: $scheme://localhost:$port/"
if [[ $scheme == https ]]; then
  echo "The service prints its certificate's SHA-256 fingerprint below: compare it with the browser's."
fi
if [[ ! -e "$home/Accounts.Ini" && -n "${PELLION_ADMIN_PASSWORD:-}" ]]; then
  echo "Log in as PAdmin with the password in PELLION_ADMIN_PASSWORD."
elif [[ -e "$home/initial-admin-password" ]]; then
  echo "Log in as PAdmin; its first password is in $home/initial-admin-password."
elif [[ ! -e "$home/Accounts.Ini" ]]; then
  echo "Log in as PAdmin with the password printed below (kept in $home/initial-admin-password)."
else
  echo "Log in as PAdmin with the password it was given."
fi
echo "Ctrl-C stops the service."
cd "$home"
exec ./PellionProService
