#!/usr/bin/env bash
# The game's font "Vintage_Stylist.otf": EB Garamond from Debian's fonts-ebgaramond (SIL Open Font
# Licence, copied beside it), with its MSDF atlas made by the project's own atlas tool.
# Run from the repository root after building:  tools/make_game_font.sh
set -euo pipefail
src=/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf
out=src/assets/msdf
cp "$src" "$out/Vintage_Stylist.otf"
cp /usr/share/doc/fonts-ebgaramond/copyright "$out/Vintage_Stylist-LICENSE.txt"
./build/tools/msdf-atlas-gen -font "$out/Vintage_Stylist.otf" -imageout "$out/Vintage_Stylist.png" \
  -dimensions 512 512 -json "$out/Vintage_Stylist.json" -type msdf
