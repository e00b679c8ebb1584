#!/usr/bin/env bash
# The 32-bit DLL must run on any i686 CPU: vector registers and CPU queries
# may appear only in the objects of the code that runs once the CPU check
# has allowed it (the build's list of CPU-checked sources), and each of
# those must hold some, or it has no business in that list. Disassembles the
# plug-in's objects and names every function that breaks the rule.
# Usage: check_plain_x86.sh OBJDUMP --checked OBJECT... --plain OBJECT...
set -euo pipefail
objdump=$1
shift
checked=() plain=()
list=
for arg in "$@"; do
  case $arg in
    --checked) list=checked ;;
    --plain) list=plain ;;
    *)
      case $list in
        checked) checked+=("$arg") ;;
        plain) plain+=("$arg") ;;
        *) echo "check_plain_x86: objects must follow --checked or --plain" >&2; exit 2 ;;
      esac ;;
  esac
done
# A library without SIMD code has no CPU-checked objects; plain ones there
# must be.
[ ${#plain[@]} -gt 0 ] || { echo "check_plain_x86: no objects to check" >&2; exit 2; }

cpu_specific='%[xyz]mm|cpuid|xgetbv'
# The functions of the given objects that use such instructions.
cpu_specific_functions() {
  "$objdump" -d "$@" | awk -v pattern="$cpu_specific" '/>:$/ {fn = $2} $0 ~ pattern {print fn}' | sort -u
}

status=0
offenders=$(cpu_specific_functions "${plain[@]}")
if [ -n "$offenders" ]; then
  echo "vector or CPU-specific instructions outside the CPU-checked sources:"; echo "$offenders"; status=1
fi
for object in "${checked[@]}"; do
  if [ -z "$(cpu_specific_functions "$object")" ]; then
    echo "$(basename "$object") is listed as CPU-checked but holds no vector or CPU-specific instruction"; status=1
  fi
done
[ $status -ne 0 ] || echo "only the ${#checked[@]} CPU-checked objects use vector registers or query the CPU"
exit $status
