#!/usr/bin/env bash
# Gathers the seed corpus of every fuzz target from the data the build makes.
# Usage: make_seeds.sh SOURCE_DIR DATA_DIR OUT_DIR SONGBUILD MOD2XM
#   scene_file, scene_memory  the two scene blocks (in memory with their
#                             four zero bytes)
#   colorix                   the world's images, one, two and three at a time
#                             behind the byte that says how many, and one
#                             from files
#   module_*, xm_import       the song and the small songs of
#                             fuzz/seeds/song_text/, as modules and as XM
#                             (module_cards: also with 1..6 bytes behind,
#                             which pick the other cards)
#   song_text                 the song's text and the small songs
#   render                    any bytes make a scene: the blocks, images, modules
#   keys, vbe_modes, command_line, environment  the texts of fuzz/seeds/NAME/
set -euo pipefail
src=$1 data=$2 out=$3 songbuild=$4 mod2xm=$5
rm -rf "$out"
mkdir -p "$out"
for t in scene_file scene_memory colorix xm_import module_check module_play module_cards song_text render; do
  mkdir -p "$out/$t"
done

for s in scene0 scene1; do
  cp "$data/$s.scn" "$out/scene_file/$s.scn"
  { cat "$data/$s.scn"; printf '\0\0\0\0'; } > "$out/scene_memory/$s.block"
  cp "$data/$s.scn" "$out/render/$s.scn"
done

images=("$data"/*.scx)
for ((i = 0; i < ${#images[@]}; ++i)); do
  one=${images[i]} two=${images[(i + 1) % ${#images[@]}]} three=${images[(i + 2) % ${#images[@]}]}
  name=$(basename "$one" .scx)
  { printf '\0'; cat "$one"; } > "$out/colorix/$name-1.rix"
  { printf '\1'; cat "$one" "$two"; } > "$out/colorix/$name-2.rix"
  { printf '\2'; cat "$one" "$two" "$three"; } > "$out/colorix/$name-3.rix"
  { printf '\100'; cat "$one"; } > "$out/colorix/$name-file.rix"
  cp "$one" "$out/render/$name.scx"
done

# The song, and the small songs compiled and exported.
modules=("$data/song.cmod")
cat "$src/data/music/instruments.txt" "$src/data/music/song.txt" > "$out/song_text/song.txt"
cp "$data/song.xm" "$out/xm_import/song.xm"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for text in "$src"/fuzz/seeds/song_text/*.txt; do
  name=$(basename "$text" .txt)
  cp "$text" "$out/song_text/$name.txt"
  "$songbuild" -q --output="$work/$name.cmod" "$text" >/dev/null
  "$mod2xm" -q "$work/$name.cmod" "$out/xm_import/$name.xm" >/dev/null
  modules+=("$work/$name.cmod")
done
for m in "${modules[@]}"; do
  name=$(basename "$m" .cmod)
  for t in module_check module_play module_cards render; do cp "$m" "$out/$t/$name.cmod"; done
  for k in 1 2 3 4 5 6; do
    { cat "$m"; head -c "$k" /dev/zero; } > "$out/module_cards/$name+$k.cmod"
  done
done

for t in keys vbe_modes command_line environment; do
  mkdir -p "$out/$t"
  cp "$src/fuzz/seeds/$t"/* "$out/$t/"
done
