#!/usr/bin/env bash
# Installs the Debian packages that a build needs when they are missing. Each parameter is
# FILE=PACKAGE: PACKAGE is installed when FILE (a path, or a command found on PATH) is not there.
set -euo pipefail
missing=()
for pair in "$@"; do
    file=${pair%%=*}
    package=${pair#*=}
    if [ -e "$file" ] || { [ "${file#/}" = "$file" ] && command -v "$file" >/dev/null 2>&1; }; then continue; fi
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
timeout 300 apt-get update -q
timeout 600 apt-get install -y -q --no-install-recommends "${missing[@]}"
