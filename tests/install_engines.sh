#!/usr/bin/env bash
# Sets up what the playback tests need, where the free game data is beside the project: installs
# Debian's quakespasm (the plain engine), xvfb, xauth and libgl1-mesa-dri (a display server with
# software rendering) when they are missing, and builds port A once into BUILD/port-a (default
# build-test) with ../shared/engines/port-a/build.sh, which installs its own build packages.
# Without the game data nothing is done, and the playback tests skip and say why.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
case $build in /*) ;; *) build=$PWD/$build ;; esac
shared=../shared
if [ ! -d "$shared/gamedata/id1" ]; then
  echo "tests: no $shared/gamedata/id1, so the playback tests will skip; no engine set up"
  exit 0
fi

missing=()
for package in quakespasm xvfb xauth libgl1-mesa-dri; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "tests: installing ${missing[*]}, for the playback tests"
  export DEBIAN_FRONTEND=noninteractive
  timeout 300 apt-get update -q
  timeout 600 apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

port_a=$build/port-a
if [ ! -f "$shared/engines/port-a/build.sh" ]; then
  echo "tests: no $shared/engines/port-a/build.sh, so the tests in port A will skip"
elif [ ! -x "$port_a/Quake/quakespasm" ]; then
  echo "tests: building port A into $port_a"
  bash "$shared/engines/port-a/build.sh" "$port_a" >/dev/null
fi
