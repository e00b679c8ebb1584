# Writes the two files `reuse lint` reads that the repository does not hold,
# since each would carry an outside address: .reuse/dep5, whose first line
# names its format by its web address (taken here from a copyright file of
# the machine's own Debian packages, all in that format), and the LGPL's
# text (from the machine's base-files, as /usr/share/common-licenses/LGPL-3).
# Usage (sourced, from the top of the tree): write_reuse_files
write_reuse_files() {
  local format
  format=$(awk '/^Format: .*copyright-format\/1\.0/ { print; exit }' /usr/share/doc/*/copyright 2>/dev/null)
  if [ -z "$format" ] || [ ! -f /usr/share/common-licenses/LGPL-3 ]; then
    echo "reuse: no DEP-5 copyright file in /usr/share/doc or no /usr/share/common-licenses/LGPL-3" >&2
    return 1
  fi
  { echo "$format"; cat .reuse/dep5.in; } > .reuse/dep5
  cp /usr/share/common-licenses/LGPL-3 LICENSES/LGPL-3.0-or-later.txt
}
