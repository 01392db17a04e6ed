#!/usr/bin/env bash
# Fails when a C++ file differs from what the project's .clang-format makes of it.
# With a git revision as argument, only files changed since it are checked.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  files=$(git diff --name-only --diff-filter=d "$1" -- '*.cpp' '*.h')
else
  files=$(git ls-files '*.cpp' '*.h')
fi
status=0
for f in $files; do
  [ -f "$f" ] || continue
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f is not formatted: clang-format -i $f"
    status=1
  fi
done
exit $status
