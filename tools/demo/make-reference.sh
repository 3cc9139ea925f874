#!/usr/bin/env bash
# Makes the reference update: a package (a 1 MiB MCU firmware as DfuSe, a SiWx917 radio stack and
# application image, a resources tree of a few hundred files with the updater's own assets) staged
# on a fresh card that still holds an older resources set (the updater's assets among them) and its
# Manifest.
#
#   make-reference.sh OUTDIR
#
# OUTDIR receives (anything there before is removed):
#   card.img          the card, ready for velmora-sim --card (boot mode update)
#   reference.env     shell assignments: HW_TARGET, FLASH_BASE, FIRMWARE_ADDRESS, FIRMWARE_SIZE,
#                     RADIO_SIZE, APP_SIZE, NEW_FILES, NEW_DIRS
#   source/           what the device must end up with: firmware.bin (the DFU element),
#                     radio_stack.rps, application.rps, resources/ (the new tree)
#   old_unpacked/     the older resources as they are on the card before the update, Manifest included
#   package/, old_package/, *.log
# Progress lines go to standard output. Exit status 0 on success; otherwise non-zero with one line on
# standard error.
#
# Environment: VELMORA_BUILD_DIR (default build/sim): where velmora-pack, velmora-card and the
# updater's assets (apps_assets/updater) are found.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${VELMORA_BUILD_DIR:-$ROOT/build/sim}"
[ $# -eq 1 ] || { echo "usage: make-reference.sh OUTDIR" >&2; exit 2; }
OUT="$1"

FLASH_BASE=$((0x08000000))
FIRMWARE_ADDRESS=0x08000000
FIRMWARE_SIZE=$((1024 * 1024))
RADIO_SIZE=$((192 * 1024))
APP_SIZE=$((96 * 1024))

die() { echo "make-reference: $*" >&2; exit 1; }
find_tool() { find "$BUILD" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1; }

# Deterministic pseudo-random bytes, so that two runs stage the same package.
random_bytes() { # SIZE KEY
  openssl enc -aes-128-ctr -nosalt -K "$2" -iv 00000000000000000000000000000000 </dev/zero 2>/dev/null | head -c "$1"
}

PACK="$(find_tool velmora-pack)"
CARD="$(find_tool velmora-card)"
[ -n "$PACK" ] || die "velmora-pack is not built in $BUILD"
[ -n "$CARD" ] || die "velmora-card is not built in $BUILD"
HW_TARGET="$(sed -n 's/^VELMORA_HW_TARGET:[A-Z]*=//p' "$BUILD/CMakeCache.txt" 2>/dev/null)"
HW_TARGET="${HW_TARGET:-7}"
ASSETS="$BUILD/apps_assets/updater"

rm -rf "$OUT"
mkdir -p "$OUT" || die "cannot create $OUT"
OUT="$(cd "$OUT" && pwd)"
SRC="$OUT/source"
mkdir -p "$SRC"

# --- The package -------------------------------------------------------------------------------
random_bytes "$FIRMWARE_SIZE" 0123456789abcdef0123456789abcdef >"$SRC/firmware.bin"
random_bytes "$RADIO_SIZE" 1111111111111111aaaaaaaaaaaaaaaa >"$SRC/radio_stack.rps"
random_bytes "$APP_SIZE" 2222222222222222bbbbbbbbbbbbbbbb >"$SRC/application.rps"
# The package names the updater image that installs it; the device checks it by its CRC-32.
random_bytes $((64 * 1024)) 3333333333333333cccccccccccccccc >"$SRC/updater.bin"
[ "$(stat -c %s "$SRC/firmware.bin")" = "$FIRMWARE_SIZE" ] || die "openssl could not make the firmware bytes"

# The new resources: the updater's assets and a few hundred files in nested folders. Without the
# assets (not built) the tree has no apps_assets folder; callers see that in source/resources.
NEW="$SRC/resources"
mkdir -p "$NEW"
if [ -d "$ASSETS" ]; then
  mkdir -p "$NEW/apps_assets"
  cp -r "$ASSETS" "$NEW/apps_assets/updater"
fi
for top in fonts icons sounds locale help themes; do
  for sub in a b c d; do
    mkdir -p "$NEW/$top/$sub"
    for i in $(seq 1 12); do
      # Sizes from a few bytes to a few KiB, so that files end inside, at and across sectors.
      size=$(((i * 397 + ${#top} * 131) % 5000 + 1))
      text=""
      while [ ${#text} -lt $size ]; do text+="$top/$sub/$i "; done
      printf '%s' "${text:0:size}" >"$NEW/$top/$sub/file_$i.dat"
    done
  done
done
mkdir -p "$NEW/empty_folder"

# The older resources already on the card: some paths the new set replaces, some it drops. Like an
# earlier release of the same tree, they hold the updater's own assets, which the device shows while
# it installs (until the new ones are unpacked).
OLD="$SRC/old_resources"
mkdir -p "$OLD/fonts/a" "$OLD/legacy/deep/inner" "$OLD/legacy/other"
if [ -d "$ASSETS" ]; then
  mkdir -p "$OLD/apps_assets"
  cp -r "$ASSETS" "$OLD/apps_assets/updater"
fi
for i in 1 2 3; do echo "old font $i" >"$OLD/fonts/a/file_$i.dat"; done
for i in 1 2 3 4; do echo "legacy $i" >"$OLD/legacy/deep/inner/item_$i.txt"; done
echo "legacy other" >"$OLD/legacy/other/readme.txt"
echo "legacy top" >"$OLD/legacy/top.txt"

PKG="$OUT/package"
PACK_LOG="$OUT/pack.log"
"$PACK" build "$PKG" --target "$HW_TARGET" --firmware "$SRC/firmware.bin" --address "$FIRMWARE_ADDRESS" \
  --radio "$SRC/radio_stack.rps" --app "$SRC/application.rps" --stage "$SRC/updater.bin" --resources "$NEW" \
  --name "Demo update" >"$PACK_LOG" 2>&1 || die "velmora-pack build: $(tail -n 1 "$PACK_LOG")"
"$PACK" check "$PKG" >>"$PACK_LOG" 2>&1 || die "velmora-pack check: $(tail -n 1 "$PACK_LOG")"
OLD_PKG="$OUT/old_package"
"$PACK" build "$OLD_PKG" --target "$HW_TARGET" --stage "$SRC/updater.bin" --resources "$OLD" --name "Old resources" \
  >>"$PACK_LOG" 2>&1 || die "velmora-pack build (old resources): $(tail -n 1 "$PACK_LOG")"
NEW_FILES=$(find "$NEW" -type f | wc -l)
NEW_DIRS=$(find "$NEW" -mindepth 1 -type d | wc -l)
echo "  package: $PKG"
echo "    firmware.dfu  $(stat -c %s "$PKG/firmware.dfu") bytes (one element: $FIRMWARE_SIZE bytes at $FIRMWARE_ADDRESS)"
echo "    radio.rps     $RADIO_SIZE bytes, app.rps $APP_SIZE bytes"
echo "    resources.tar $(stat -c %s "$PKG/resources.tar") bytes: $NEW_FILES files in $NEW_DIRS folders, and its Manifest"

# --- The card ----------------------------------------------------------------------------------
IMG="$OUT/card.img"
CARD_LOG="$OUT/card.log"
"$CARD" create "$IMG" --size 1G >"$CARD_LOG" 2>&1 || die "velmora-card create: $(tail -n 1 "$CARD_LOG")"
OLDX="$OUT/old_unpacked"
mkdir -p "$OLDX"
tar -xf "$OLD_PKG/resources.tar" -C "$OLDX" || die "GNU tar cannot read the old resources archive"
while IFS= read -r f; do
  "$CARD" put "$IMG" "$f" "/ext/${f#"$OLDX"/}" >>"$CARD_LOG" 2>&1 ||
    die "velmora-card put (old resources): $(tail -n 1 "$CARD_LOG")"
done < <(find "$OLDX" -type f | sort)
"$PACK" stage "$PKG" --card "$IMG" >>"$PACK_LOG" 2>&1 || die "velmora-pack stage: $(tail -n 1 "$PACK_LOG")"
echo "  card: $IMG (fresh, with the old resources, their Manifest and the staged package)"

cat >"$OUT/reference.env" <<ENV
HW_TARGET=$HW_TARGET
FLASH_BASE=$FLASH_BASE
FIRMWARE_ADDRESS=$FIRMWARE_ADDRESS
FIRMWARE_SIZE=$FIRMWARE_SIZE
RADIO_SIZE=$RADIO_SIZE
APP_SIZE=$APP_SIZE
NEW_FILES=$NEW_FILES
NEW_DIRS=$NEW_DIRS
ENV
