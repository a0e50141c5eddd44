#!/usr/bin/env bash
# Validates the LV2 bundle's Turtle with sord_validate against the LV2
# vocabularies installed on the system (Debian's lv2-dev puts them in
# /usr/lib/lv2). Any error fails.
#
#   validate_bundle.sh SORD_VALIDATE BUNDLE
set -euo pipefail
validate=$1 bundle=$2
schemas=/usr/lib/lv2
vocabularies=()
for name in core atom buf-size event instance-access midi options parameters patch port-groups \
            port-props presets resize-port state time ui units urid schemas; do
  [ -d "$schemas/$name.lv2" ] || { echo "missing LV2 vocabulary $schemas/$name.lv2 (package lv2-dev)"; exit 1; }
  while IFS= read -r -d '' f; do vocabularies+=("$f"); done < <(find "$schemas/$name.lv2" -name '*.ttl' -print0)
done
out=$("$validate" -l "${vocabularies[@]}" "$bundle"/*.ttl 2>&1) || true
echo "$out" | tail -n 20
echo "$out" | grep -q '^Found 0 errors' || { echo "the bundle's Turtle does not validate"; exit 1; }
