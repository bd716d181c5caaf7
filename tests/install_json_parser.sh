#!/usr/bin/env bash
# Installs the JSON parser that the tests read the --json reports with, when it is missing:
# Debian's nlohmann-json3-dev, header-only. The program itself writes its JSON without it.
set -euo pipefail
if [ -f /usr/include/nlohmann/json.hpp ]; then exit 0; fi
echo "tests: installing nlohmann-json3-dev, the JSON parser of the tests"
export DEBIAN_FRONTEND=noninteractive
timeout 300 apt-get update -q
timeout 300 apt-get install -y -q nlohmann-json3-dev
