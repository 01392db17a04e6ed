#!/usr/bin/env bash
# Fails when an #include crosses a layer the wrong way. Layers, highest first:
# app -> features -> services -> core -> platform; links/ includes nothing from src/.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    app) echo 5 ;; features) echo 4 ;; services) echo 3 ;; core) echo 2 ;; platform) echo 1 ;;
    *) echo 0 ;;
  esac
}

status=0
while IFS=: read -r file line text; do
  layer=$(echo "$file" | cut -d/ -f2)
  target=$(echo "$text" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+)\/.*/\1/')
  to=$(rank "$target")
  [ "$to" -eq 0 ] && continue
  if [ "$(rank "$layer")" -lt "$to" ]; then
    echo "$file:$line: $layer must not include $target ($text)"
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src --include='*.h' --include='*.cpp')

while IFS= read -r hit; do
  echo "$hit: links/ must not include the client's sources"
  status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(app|features|services|core|platform)/' links || true)

exit $status
