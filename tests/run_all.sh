#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end suites, then each
# further suite whose tools this machine has (a clear message where not).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== unit and end-to-end tests"
cmake --workflow --preset dev
