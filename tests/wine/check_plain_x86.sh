#!/usr/bin/env bash
# The 32-bit DLL must run on any i686 CPU: vector registers and CPU queries
# may appear only in the objects of the code that runs once the CPU check
# has allowed it (the build's list of CPU-checked sources), and each of
# those must hold some, or it has no business in that list. Disassembles the
# plug-in's objects and names every function that breaks the rule.
# A library built by its own build system gives its folder instead
# (--tree): every object under it, those whose path matches the regular
# expression CHECKED the CPU-checked ones, but for those that also match
# PLAIN (files of its vector code that only call other functions), the
# others plain.
# Usage: check_plain_x86.sh OBJDUMP --checked OBJECT... --plain OBJECT...
#        [--tree FOLDER CHECKED PLAIN]...
set -euo pipefail
objdump=$1
shift
checked=() plain=()
list=
while [ $# -gt 0 ]; do
  arg=$1
  shift
  case $arg in
    --checked) list=checked ;;
    --plain) list=plain ;;
    --tree)
      [ $# -ge 3 ] && [ -d "$1" ] || { echo "check_plain_x86: --tree takes a folder and two regular expressions" >&2; exit 2; }
      while IFS= read -r -d '' object; do
        if [[ $object =~ $2 && ! $object =~ $3 ]]; then checked+=("$object"); else plain+=("$object"); fi
      done < <(find "$1" \( -name '*.obj' -o -name '*.o' \) -print0 | sort -z)
      shift 3 ;;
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

# (SSE4.2's crc32 uses no vector register: known by its mnemonic, which
# objdump puts after a tab, where a call to a function "crc32" has none.)
cpu_specific='%[xyz]mm|cpuid|xgetbv|\tcrc32'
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
