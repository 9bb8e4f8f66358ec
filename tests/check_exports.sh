#!/usr/bin/env bash
# check_exports.sh <library> <must-export...> -- <must-not-export...>
set -euo pipefail
lib=$1; shift
syms=$(nm -D --defined-only -C "$lib")
want=1
for s in "$@"; do
  if [ "$s" = "--" ]; then want=0; continue; fi
  if [ $want -eq 1 ] && ! grep -q -- "$s" <<<"$syms"; then
    echo "missing export: $s"; exit 1
  fi
  if [ $want -eq 0 ] && grep -q -- "$s" <<<"$syms"; then
    echo "leaked internal symbol: $s"; exit 1
  fi
done
echo "exports ok"
