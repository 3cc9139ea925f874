#!/usr/bin/env bash
# The reference update on the virtual device: builds a package (a 1 MiB MCU firmware as DfuSe, a
# SiWx917 radio stack and application image, a resources tree of a few hundred files with the
# updater's own assets), puts it on a fresh card that still holds an older resources set and its
# Manifest, runs the updater image in velmora-sim, and checks what the device ended up with.
#
# Exit status 0 only when every check below passed; anything that could not be checked (because a
# piece is missing from this build) is named and makes the status non-zero.
#
# Environment: VELMORA_BUILD_DIR (default build/sim), VELMORA_DEMO_DIR (default <build>/demo).
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${VELMORA_BUILD_DIR:-$ROOT/build/sim}"
WORK="${VELMORA_DEMO_DIR:-$BUILD/demo}"
SIM_LIMIT_S=1800

STAGE_NAMES=("..." "Loading update manifest" "Checking DFU file" "Writing flash" "Validating flash"
  "Writing 917 Radio FW" "Installing 917 Radio FW" "Writing 917 FW" "Installing 917 FW"
  "Cleaning up files" "Cleaning up folders" "Extracting resources" "Restarting..." "Error")

PASSED=()
FAILED=()
UNCHECKED=()
pass() { PASSED+=("$1"); }
fail() { FAILED+=("$1"); }
unchecked() { UNCHECKED+=("$1"); }
say() { printf '%s\n' "$*"; }

# A number from velmora-sim's --stats JSON (one key per line); empty when missing.
stat_value() { sed -n "s/^[[:space:]]*\"$1\":[[:space:]]*\([-0-9.eE+]*\).*/\1/p" "$STATS" 2>/dev/null | head -n 1; }

find_tool() { find "$BUILD" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1; }

report() {
  say ""
  say "Checks:"
  local line
  for line in "${PASSED[@]}"; do say "  [ok]          $line"; done
  for line in "${FAILED[@]}"; do say "  [FAILED]      $line"; done
  for line in "${UNCHECKED[@]}"; do say "  [not checked] $line"; done
  say ""
  if [ ${#FAILED[@]} -eq 0 ] && [ ${#UNCHECKED[@]} -eq 0 ]; then
    say "Demo passed: the reference update was installed completely."
    exit 0
  fi
  say "Demo NOT passed: ${#FAILED[@]} failed, ${#UNCHECKED[@]} not checked (work folder: $WORK)."
  exit 1
}

CARD="$(find_tool velmora-card)"
SIM="$(find_tool velmora-sim)"
[ -n "$CARD" ] || { echo "run-demo: velmora-card is not built in $BUILD" >&2; exit 1; }

say "Velmora demo: the reference update on the virtual device (work folder $WORK)"

# --- The package and the card -------------------------------------------------------------------
MADE_ERR="$(mktemp)"
if ! VELMORA_BUILD_DIR="$BUILD" "$ROOT/tools/demo/make-reference.sh" "$WORK" 2>"$MADE_ERR"; then
  fail "making the reference package and card: $(tail -n 1 "$MADE_ERR")"
  rm -f "$MADE_ERR"
  report
fi
rm -f "$MADE_ERR"
# shellcheck source=/dev/null
. "$WORK/reference.env"
SRC="$WORK/source"
NEW="$SRC/resources"
OLDX="$WORK/old_unpacked"
PKG="$WORK/package"
IMG="$WORK/card.img"
[ -d "$NEW/apps_assets/updater" ] ||
  unchecked "the updater's assets in the resources (not built: $BUILD/apps_assets/updater is missing)"

# --- The device run ----------------------------------------------------------------------------
if [ -z "$SIM" ]; then
  unchecked "the update on the device: velmora-sim is not built in $BUILD (the image target is not part of this build yet)"
  unchecked "stages and their virtual durations, flash contents, SiWx917 images, resources on the card, /ext/Manifest, session file removed, reset into the main firmware, display pictures"
  report
fi
FLASH="$WORK/flash.bin"
DUMP="$WORK/dump"
SCREENS="$WORK/screens"
LOG="$WORK/device.log"
STATS="$WORK/stats.json"
SIM_ARGS=(--card "$IMG" --boot-mode update --hw-target "$HW_TARGET" --flash "$FLASH" --dump "$DUMP" --until "$SIM_LIMIT_S"
  --stats "$STATS")
SCREENS_SUPPORTED=1
if "$SIM" --help 2>/dev/null | grep -e '--screens' | grep -q 'not available'; then
  SCREENS_SUPPORTED=0
else
  SIM_ARGS+=(--screens "$SCREENS")
fi
say "  running: velmora-sim ${SIM_ARGS[*]}"
WALL_START=$(date +%s.%N)
"$SIM" "${SIM_ARGS[@]}" >"$LOG" 2>&1
SIM_RC=$?
WALL=$(awk -v a="$WALL_START" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
say "  velmora-sim exit code $SIM_RC after $WALL wall seconds; device log: $LOG"

# Stage lines: "<ms> [I][UpdExecWorker] Stage N, progress P", time stamps in virtual milliseconds.
PLAIN="$WORK/device.plain.log"
sed 's/\x1b\[[0-9;]*m//g; s/\r$//' "$LOG" >"$PLAIN"
mapfile -t STAGE_LINES < <(awk '/\[UpdExecWorker\] Stage [0-9]+, progress/ {
    for(i = 1; i <= NF; i++) if($i == "Stage") { s = $(i + 1); sub(",", "", s) }
    if(s != last) { print $1, s; last = s } }' "$PLAIN")
LAST_MS=$(awk '$1 ~ /^[0-9]+$/ { t = $1 } END { print t + 0 }' "$PLAIN")
# The image stamps its lines from its own start: the end of the run on that clock is the last line's
# stamp plus the virtual time the run went on after it.
VIRTUAL_S=$(stat_value virtual_time_s)
END_MS=$(awk -v last="$LAST_MS" -v end="$VIRTUAL_S" -v line="$(stat_value last_log_line_s)" \
  'BEGIN { d = (end - line) * 1000; print (d > 0 ? last + d : last) }')
SERVICES=$(sed -n 's/.*\[SvcStartup\] Starting \([0-9]*\) services.*/\1/p' "$PLAIN" | head -n 1)
if [ "${SERVICES:-0}" != 6 ]; then
  fail "the image started ${SERVICES:-no} of the 6 services of its table (the service table is not complete in this build)"
fi
say ""
say "Stages (virtual time):"
SAW_ERROR=0
SAW_COMPLETED=0
for idx in "${!STAGE_LINES[@]}"; do
  read -r start stage <<<"${STAGE_LINES[$idx]}"
  if [ $((idx + 1)) -lt ${#STAGE_LINES[@]} ]; then
    read -r end _ <<<"${STAGE_LINES[$((idx + 1))]}"
  else
    end=$END_MS
  fi
  [ "$stage" = 13 ] && SAW_ERROR=1
  [ "$stage" = 12 ] && SAW_COMPLETED=1
  printf '  %2d %-26s %8.3f s\n' "$stage" "${STAGE_NAMES[$stage]:-?}" "$(awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) / 1000 }')"
done
[ ${#STAGE_LINES[@]} -eq 0 ] && say "  (no stage reached the log)"
say ""
if [ -s "$STATS" ]; then
  say "$(awk -v v="$VIRTUAL_S" -v w="$(stat_value wall_time_s)" \
    'BEGIN { printf "Run: %.3f virtual seconds in %.2f wall seconds (%.1f virtual per wall second)", v, w, (w > 0 ? v / w : 0) }')"
  say "Peak heap: $(stat_value heap_peak_used) of $(stat_value heap_size) bytes ($(awk -v p="$(stat_value heap_peak_percent)" 'BEGIN { printf "%.2f", p }') %)"
else
  say "Peak heap: unknown (velmora-sim wrote no $STATS)"
fi
if [ $SAW_ERROR = 1 ]; then
  fail "the update failed: $(grep -m1 -o '#\[[0-9]*-[0-9]*\]' "$PLAIN" || echo 'error stage reached')"
elif [ $SAW_COMPLETED = 1 ]; then
  pass "every stage ran and the update reached \"Restarting...\""
else
  fail "the update never reached its completed stage"
fi

# The device reset itself after the update: velmora-sim ends with 0 on the image's reset request.
case $SIM_RC in
  0) pass "the device reset into the main firmware (velmora-sim exit code 0)" ;;
  1) fail "the device did not reset: it stayed idle (exit code 1, the Fail scene or nothing running)" ;;
  2) fail "the image crashed (exit code 2): $(grep -m1 -i 'crash\|assert\|halt' "$PLAIN")" ;;
  4) fail "the device had not finished after $SIM_LIMIT_S virtual seconds (exit code 4)" ;;
  *) fail "velmora-sim failed (exit code $SIM_RC): $(tail -n 1 "$PLAIN")" ;;
esac

# Every image the panels asked for was on the card: the image decoder warns "cannot open PATH".
mapfile -t MISSING_IMAGES < <(grep -o 'cannot open [^ ]*' "$PLAIN" | sort -u)
if [ ${#MISSING_IMAGES[@]} -eq 0 ]; then
  pass "every image the displays asked for loaded (no \"cannot open\" in the log)"
else
  fail "${#MISSING_IMAGES[@]} images failed to load, e.g. ${MISSING_IMAGES[0]#cannot open }"
fi

# Flash: the DFU element, byte for byte at its address.
if [ -f "$FLASH" ] && cmp -s -n "$FIRMWARE_SIZE" "$SRC/firmware.bin" \
  <(tail -c +$((FIRMWARE_ADDRESS - FLASH_BASE + 1)) "$FLASH"); then
  pass "flash holds the DFU element ($FIRMWARE_SIZE bytes at $FIRMWARE_ADDRESS)"
else
  fail "flash does not hold the DFU element at $FIRMWARE_ADDRESS"
fi

# The SiWx917 model's slots as --dump writes them.
for slot in "siwx917_radio_stack.bin:$SRC/radio_stack.rps:radio stack" "siwx917_application.bin:$SRC/application.rps:application"; do
  IFS=: read -r file source label <<<"$slot"
  if [ ! -d "$DUMP" ]; then
    unchecked "the SiWx917 $label image (no --dump folder written)"
  elif cmp -s "$DUMP/$file" "$source"; then
    pass "the SiWx917 holds the $label image byte for byte ($(stat -c %s "$source") bytes)"
  else
    fail "the SiWx917 does not hold the $label image ($DUMP/$file)"
  fi
done

# The resources on the card: every file of the tree, the new Manifest, and nothing of the old set.
CARD_OUT="$WORK/card_files"
mkdir -p "$CARD_OUT"
bad=0
while IFS= read -r f; do
  rel="${f#"$NEW"/}"
  mkdir -p "$CARD_OUT/$(dirname "$rel")"
  if ! "$CARD" get "$IMG" "/ext/$rel" "$CARD_OUT/$rel" >/dev/null 2>&1 || ! cmp -s "$f" "$CARD_OUT/$rel"; then
    [ $bad -lt 3 ] && say "  differs or missing on the card: /ext/$rel"
    bad=$((bad + 1))
  fi
done < <(find "$NEW" -type f | sort)
if [ $bad -eq 0 ]; then
  pass "the resources on the card equal the tree ($NEW_FILES files)"
else
  fail "$bad of $NEW_FILES resource files differ or are missing on the card"
fi
mkdir -p "$WORK/new_manifest"
tar -xf "$PKG/resources.tar" -C "$WORK/new_manifest" Manifest 2>/dev/null
if "$CARD" get "$IMG" /ext/Manifest "$CARD_OUT/Manifest" >/dev/null 2>&1 &&
  cmp -s "$CARD_OUT/Manifest" "$WORK/new_manifest/Manifest"; then
  pass "/ext/Manifest is the new resources Manifest"
else
  fail "/ext/Manifest is not the new resources Manifest"
fi
left=0
while IFS= read -r f; do
  rel="${f#"$OLDX"/}"
  [ -e "$NEW/$rel" ] || [ "$rel" = Manifest ] && continue
  "$CARD" ls "$IMG" "/ext/$rel" >/dev/null 2>&1 && left=$((left + 1))
done < <(find "$OLDX" -type f)
for d in legacy/deep/inner legacy/deep legacy/other legacy; do
  "$CARD" ls "$IMG" "/ext/$d" >/dev/null 2>&1 && left=$((left + 1))
done
if [ $left -eq 0 ]; then
  pass "the old resources the new set dropped are gone (files and folders)"
else
  fail "$left files or folders of the old resources are still on the card"
fi

if "$CARD" ls "$IMG" /ext/.update_session.json >/dev/null 2>&1; then
  fail "the session file /ext/.update_session.json is still on the card"
else
  pass "the session file /ext/.update_session.json is gone"
fi

# The display pictures.
if [ $SCREENS_SUPPORTED = 0 ]; then
  unchecked "display pictures: this velmora-sim has no --screens yet"
elif [ -d "$SCREENS" ] && [ -n "$(ls -A "$SCREENS" 2>/dev/null)" ]; then
  pass "display pictures: $(ls "$SCREENS" | wc -l) in $SCREENS"
else
  fail "no display pictures in $SCREENS"
fi
report
