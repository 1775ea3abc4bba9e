#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when missing.
set -euo pipefail
paquets=(build-essential cmake pkg-config ccache juce-modules-source juce-modules-source-data
         libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev libx11-dev xvfb xauth fonts-dejavu-core
         clang libclang-rt-14-dev)
manquants=()
for p in "${paquets[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done
if [ ${#manquants[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${manquants[@]}"
fi
