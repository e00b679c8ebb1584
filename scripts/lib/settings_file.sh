# The 12-byte settings file "zk_rev.dat": three little-endian signed 32-bit
# fields, red, green, blue. The one way the scripts write or spell it.
# Usage (sourced): write_settings FILE RED GREEN BLUE; settings_hex R G B
settings_hex() {
  local v out=
  for v in "$1" "$2" "$3"; do
    out+=$(printf '%08x' $((v & 0xffffffff)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')
  done
  printf '%s' "$out"
}
write_settings() {
  settings_hex "$2" "$3" "$4" | xxd -r -p > "$1"
}
