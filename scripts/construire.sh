#!/usr/bin/env bash
# Builds the Release plug-in and installs Quorel.vst3 into ~/.vst3.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
"$racine/scripts/dependances.sh"
build="$racine/build/release"
cmake -S "$racine" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOREL_INSTALL_VST3=ON
cmake --build "$build" --target Quorel_VST3 -j"$(nproc)"
echo "Quorel.vst3 installed in $HOME/.vst3"
