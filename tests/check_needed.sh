#!/usr/bin/env bash
# check_needed.sh <binary...> -- <library name patterns none may link at load time>
set -euo pipefail
bins=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do bins+=("$1"); shift; done
shift
for bin in "${bins[@]}"; do
  needed=$(objdump -p "$bin" | awk '$1 == "NEEDED" { print $2 }')
  for pattern in "$@"; do
    if grep -q -- "$pattern" <<<"$needed"; then
      echo "$bin links $(grep -- "$pattern" <<<"$needed" | tr '\n' ' ')at load time"; exit 1
    fi
  done
done
echo "load-time libraries ok"
