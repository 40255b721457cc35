#!/usr/bin/env bash
# Runs scripts/lint on each fixture here: it must report exactly the lines marked "// flagged" and
# fail exactly when there is one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lint="$here/../../scripts/lint"
failed=0
for fixture in "$here"/*.cpp; do
  expected=$(grep -n '// flagged$' "$fixture" | cut -d: -f1 | sed "s|^|$fixture:|")
  reported=$("$lint" "$fixture" | cut -d: -f1,2)
  status=${PIPESTATUS[0]}
  if [ "$reported" != "$expected" ]; then
    echo "$fixture: expected"; echo "$expected"; echo "reported"; echo "$reported"
    failed=1
  fi
  if [ -n "$expected" ] && [ "$status" -ne 1 ] || [ -z "$expected" ] && [ "$status" -ne 0 ]; then
    echo "$fixture: exit status $status"
    failed=1
  fi
done
exit "$failed"
