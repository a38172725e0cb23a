#!/usr/bin/env bash
# Holds view's physically based pictures against Blender Cycles' path-traced ones of the same glTF
# scenes under the same environment, and prints each scene's difference in dB and the median.
# Needs Debian's blender and python3-numpy (not part of CI). Run from the repository root after
# scripts/build:   tools/compare/compare.sh [OUT_DIRECTORY] [SAMPLES]
set -euo pipefail
out=${1:-/tmp/pbr-compare}
samples=${2:-128}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
python3 "$here/make_environment.py" "$out/studio.hdr" 512
scenes=$(python3 "$here/make_scenes.py" "$out")
results=()
for scene in $scenes; do
  name=$(basename "$scene" .gltf)
  for angles in "35 20" "-60 10"; do
    set -- $angles
    tag="$name-$1-$2"
    build/view --headless --size 256x256 --yaw "$1" --pitch "$2" --environment "$out/studio.hdr" --no-grid \
      --background 0,0,0 --screenshot "$out/$tag-view.png" "$scene" >/dev/null
    line=$(blender -b --factory-startup --python "$here/cycles_compare.py" -- "$scene" "$out/studio.hdr" \
      "$out/$tag-view.png" "$1" "$2" 256 "$samples" "$out/$tag-cycles.png" 2>/dev/null | grep '^COMPARE')
    db=$(echo "$line" | awk '{print $3}')
    echo "$tag $db dB"
    results+=("$db")
  done
done
printf '%s\n' "${results[@]}" | sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2;
  printf "median %.2f dB, worst %.2f dB over %d pictures\n", m, v[NR], NR}'
