#!/usr/bin/env bash
# The 32-bit DLL must run on any i686 CPU: vector registers may appear only
# in the kernels that BestRowKernel picks after checking the CPU, and the
# CPU check itself. Disassembles the plug-in's objects and lists any other
# function that touches them.
# Usage: check_plain_x86.sh OBJDUMP OBJECT...
set -euo pipefail
objdump=$1
shift
allowed='InvertBytesSse2|InvertBytesAvx2|CpuHasAvx2|CpuHasSse2'
offenders=$("$objdump" -d "$@" | awk '/>:$/ {fn = $2} /%[xyz]mm|cpuid|xgetbv/ {print fn}' | sort -u | grep -Ev "$allowed" || true)
kernels=$("$objdump" -d "$@" | awk '/>:$/ {fn = $2} /%[xy]mm/ {print fn}' | sort -u | grep -cE "$allowed" || true)
if [ -n "$offenders" ]; then
  echo "vector or CPU-specific instructions outside the checked kernels:"; echo "$offenders"; exit 1
fi
[ "$kernels" -ge 2 ] || { echo "the vector kernels were not found in the objects"; exit 1; }
echo "only the checked kernels use vector registers"
