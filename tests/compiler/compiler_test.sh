#!/bin/sh
# The effect compiler as its users meet it: the forms it writes, every refusal with
# its exit code and message (file:line: field: message), the files it will not
# touch, and the check of texture and model paths. The same table runs against the
# native program and against effect_compiler.exe under wine.
#
#   compiler_test.sh native|windows SCRATCH COMMAND...
#
# COMMAND... runs the compiler (for windows: tests/wine-run .../effect_compiler.exe).
# LUMENFALL_VERSION is the version --version must print.
set -u
kind=$1
dir=$2
shift 2
rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
failures=0
cases=0
# The compiler's command as one program, so that functions and setpriv can run it.
run="$dir/run-compiler"
{
  echo '#!/bin/sh'
  printf 'exec'
  for word in "$@"; do printf " '%s'" "$(printf '%s' "$word" | sed "s/'/'\\\\''/g")"; done
  echo ' "$@"'
} >"$run"
chmod 755 "$run"
# Where a message shows a full path: wine's programs see the Unix root as drive Z:.
at=$dir
[ "$kind" = windows ] && at="Z:$dir"

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# compile NAME ARGS...: runs the compiler, keeping stdout, stderr and the exit code.
compile() {
  name=$1
  shift
  "$@" >"$dir/$name.out" 2>"$dir/$name.err" </dev/null
  code=$?
  cases=$((cases + 1))
}
# Under wine a path may come back as Z:\dir\file: compare with / separators.
said() { tr '\\' '/' <"$dir/$1.err"; }
expect_code() {  # NAME CODE
  [ "$code" -eq "$2" ] || fail "$1: exit $code, expected $2: $(cat "$dir/$1.err")"
}
expect_said() {  # NAME TEXT
  said "$1" | grep -qF -- "$2" || fail "$1: expected \"$2\" in: $(cat "$dir/$1.err")"
}
expect_quiet() {
  [ ! -s "$dir/$1.err" ] || fail "$1: expected no message, got: $(cat "$dir/$1.err")"
}
magic() { head -c 4 "$1" 2>/dev/null; }
# png FILE / obj FILE: the smallest texture (1 x 1 white) and model (one triangle)
# the runtime's loaders take.
png() { printf '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\001\000\000\000\001\010\006\000\000\000\037\025\304\211\000\000\000\013\111\104\101\124\170\234\143\370\017\004\000\011\373\003\375\373\136\153\053\000\000\000\000\111\105\116\104\256\102\140\202' >"$1"; }
obj() { printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' >"$1"; }

# accept NAME OPTIONS JSON MAGIC [EXTENSION]: written in that form, without a word,
# into NAME.efk (NAME.efkefc for EFKE; EXTENSION when given).
accept() {
  printf '%s\n' "$3" >"$dir/$1.json"
  extension=efk
  [ "$4" = EFKE ] && extension=efkefc
  [ -n "${5:-}" ] && extension=$5
  # shellcheck disable=SC2086
  compile "$1" "$run" $2 "$dir/$1.json" "$dir/$1.$extension"
  expect_code "$1" 0
  expect_quiet "$1"
  [ "$(magic "$dir/$1.$extension")" = "$4" ] || fail "$1: expected magic $4, got $(magic "$dir/$1.$extension")"
}
# refuse NAME CODE JSON TEXT: refused with that code and message; nothing written.
# TEXT follows the file's name, so it starts with its line: "$1.json:2: ...".
refuse() {
  printf '%s\n' "$3" >"$dir/$1.json"
  compile "$1" "$run" "$dir/$1.json" "$dir/$1.efk"
  expect_code "$1" "$2"
  expect_said "$1" "effect_compiler: $dir/$1.json$4"
  [ ! -e "$dir/$1.efk" ] || fail "$1: an output was written"
}

# tail_hex FILE BYTES: the file's last BYTES bytes in hex.
tail_hex() { tail -c "$2" "$1" | od -An -tx1 -v | tr -d ' \n'; }
# body NAME JSON VERSION TAIL: written bare without a word, at that body version,
# ending in the bytes TAIL (hex: for one node without paths, its feature word and
# sections; for a plain one, its empty paths).
body() {
  printf '%s\n' "$2" >"$dir/$1.json"
  compile "$1" "$run" "$dir/$1.json" "$dir/$1.efk"
  expect_code "$1" 0
  expect_quiet "$1"
  [ "$(magic "$dir/$1.efk")" = SKFE ] || fail "$1: expected magic SKFE, got $(magic "$dir/$1.efk")"
  got=$(od -An -tu4 -j4 -N4 "$dir/$1.efk" 2>/dev/null | tr -d ' ')
  [ "$got" = "$3" ] || fail "$1: version $got, expected $3"
  got=$(tail_hex "$dir/$1.efk" $((${#4} / 2)))
  [ "$got" = "$4" ] || fail "$1: ends in $got, expected $4"
}
# warn NAME JSON TEXT: written, with that warning (TEXT starts with its line).
warn() {
  printf '%s\n' "$2" >"$dir/$1.json"
  compile "$1" "$run" "$dir/$1.json" "$dir/$1.efk"
  expect_code "$1" 0
  expect_said "$1" "effect_compiler: $dir/$1.json$3"
  [ "$(magic "$dir/$1.efk")" = SKFE ] || fail "$1: not written"
}

# --- Forms --------------------------------------------------------------------------
accept bare "" '{"nodes": [{"life": 10}]}' SKFE
accept container_flag "--container" '{"nodes": [{"life": 10}]}' EFKE
accept container_field "" '{"container": true, "nodes": [{"life": 10}]}' EFKE
accept bare_flag_wins "--bare" '{"container": true, "nodes": [{"life": 10}]}' SKFE
# The output's name chooses the form; other names leave it to the options and the field.
accept by_name_container "" '{"nodes": [{"life": 10}]}' EFKE
accept by_name_upper "" '{"nodes": [{"life": 10}]}' EFKE EFKEFC
accept by_name_other "" '{"nodes": [{"life": 10}]}' SKFE bin
accept by_name_other_field "" '{"container": true, "nodes": [{"life": 10}]}' EFKE bin
accept with_schema "" '{"$schema": "../tools/effect.schema.json", "nodes": [{"life": 10}]}' SKFE
accept comments "" '{ // a comment
  /* and another */ "nodes": [{"render": "ring", "ring": {"inner": 0.7, "segments": 12},
                               "spawn": {"count": "infinite", "interval": 2}}]}' SKFE
accept byte_order_mark "" "$(printf '\357\273\277{"nodes": [{}]}')" SKFE
accept unicode_name "" '{"nodes": [{"name": "étincelle ✨", "life": 3}]}' SKFE

# --- Refused sources: exit 1, file:line: field: message ----------------------------
refuse not_json 1 '{"nodes": [' ":2:1: nodes: not valid JSON: syntax error while parsing value - unexpected end of input"
refuse missing_comma 1 '{"nodes": [
  {"life": 10}
  {"life": 20}]}' ':3:3: nodes[0]: not valid JSON: syntax error while parsing array - unexpected '"'{'"'; expected '"']'"' (a comma missing before it?)'
refuse duplicate_key 1 '{"nodes": [{"life": 10,
  "life": 20}]}' ':2: nodes[0].life: the key "life" appears twice in this object'
refuse no_nodes 1 '{"nodes": []}' ":1: nodes: expected a non-empty array of nodes"
refuse not_object 1 '"nodes"' ":1: (document): expected an object, got \"nodes\""
refuse unknown_top 1 '{"nodez": []}' ':1: nodez: unknown field "nodez", did you mean "nodes"? (the top level takes "comment", "version", "container", "prewarm" and "nodes")'
refuse unknown_field 1 '{"nodes": [
  {"life": 10,
   "colour": [1, 2, 3]}]}' ':3: nodes[0].colour: unknown field "colour", did you mean "color"? (a node takes "name", "comment", "render",'
refuse unknown_spawn 1 '{"nodes": [{"spawn": {"cuont": 3}}]}' ':1: nodes[0].spawn.cuont: unknown field "cuont", did you mean "count"? (spawn takes "count", "interval", "delay", "at_parent_death", "parent_velocity" and "parent_color")'
refuse random_field 1 '{"nodes": [{"position": {"value": [0, 0, 0], "rnd": 1}}]}' ':1: nodes[0].position.rnd: unknown field "rnd" (a random value takes "value" and "random")'
refuse bad_render 1 '{"nodes": [{"children": [
  {"render": "rign"}]}]}' ':2: nodes[0].children[0].render: expected one of "none", "sprite", "ribbon", "ring", "track", "model", got "rign", did you mean "ring"?'
refuse bad_blend 1 '{"nodes": [{"blend": 3}]}' ':1: nodes[0].blend: expected one of "alpha", "add", "sub", "mul", got 3'
# Another tool's word for a blend (Fusion's ink "Additive") gets the blend's name.
refuse blend_word 1 '{"nodes": [{"blend": "additive"}]}' ':1: nodes[0].blend: expected one of "alpha", "add", "sub", "mul", got "additive", did you mean "add"?'
refuse blend_word_case 1 '{"nodes": [{"blend": "Subtract"}]}' ':1: nodes[0].blend: expected one of "alpha", "add", "sub", "mul", got "Subtract", did you mean "sub"?'
refuse schema_not_text 1 '{"nodes": [{}],
  "$schema": 3}' ':2: $schema: expected a string (the schema'"'"'s path or URL), got 3'
refuse schema_in_node 1 '{"nodes": [{"$schema": "x"}]}' ':1: nodes[0].$schema: unknown field "$schema" (a node takes "name", "comment"'
refuse infinite_typo 1 '{"nodes": [{"spawn": {"count": "infinte", "interval": 1}}]}' ':1: nodes[0].spawn.count: expected an integer from 0 to 1000000 or "infinite", got "infinte", did you mean "infinite"?'
refuse fractional_count 1 '{"nodes": [{"spawn": {"count": 2.5}}]}' ':1: nodes[0].spawn.count: expected an integer from 0 to 1000000 or "infinite", got 2.5'
refuse huge_count 1 '{"nodes": [{"spawn": {"count": 18446744073709551615}}]}' ':1: nodes[0].spawn.count: expected an integer from 0 to 1000000 or "infinite", got 18446744073709551615'
refuse endless_no_interval 1 '{"nodes": [{"spawn": {"count": "infinite"}}]}' ":1: nodes[0].spawn.interval: an infinite spawn needs an interval above 0"
refuse life_order 1 '{"nodes": [{"life": [5, 2]}]}' ":1: nodes[0].life[1]: expected a number >= 5, got 2"
refuse life_zero 1 '{"nodes": [{"life": 0}]}' ":1: nodes[0].life: expected a number > 0, got 0"
refuse life_underflow 1 '{"nodes": [{"life": 1e-50}]}' ":1: nodes[0].life: expected a number > 0, got 1e-50 (0 as the file's 32-bit float)"
refuse short_vector 1 '{"nodes": [{"velocity": [1, 2]}]}' ":1: nodes[0].velocity: expected [x, y, z] or one number for all three, got [1,2]"
refuse colour_range 1 '{"nodes": [{"color": {"birth": [255, 255, 256]}}]}' ":1: nodes[0].color.birth[2]: expected an integer from 0 to 255, got 256"
refuse ring_ratio 1 '{"nodes": [{"render": "ring", "ring": {"inner": 2}}]}' ":1: nodes[0].ring.inner: expected a ratio from 0 to 1, got 2"
refuse model_path 1 '{"nodes": [{"render": "model"}]}' ":1: nodes[0].model: a model node needs a model path"
refuse newer_version 1 '{"version": 1611, "nodes": [{}]}' ":1: version: expected an integer from 0 to 1610 (plain effects), or 1700, 1800 (effects with features), got 1611"
refuse unknown_after_nodes 1 '{"nodes": [{"children": [{}, {}]}], "x": 1}' ':1: x: unknown field "x"'
# Numbers a 32-bit float cannot hold name their own field, not the node.
refuse number_overflow 1 '{"nodes": [
  {"life": 1e400}]}' ":2:16: nodes[0].life: the number 1e400 is too large to read (the effect file's numbers are 32-bit floats, up to about 3.4e38)"
refuse float_overflow 1 '{"nodes": [{"velocity": [0,
  1e39, 0]}]}' ":2: nodes[0].velocity[1]: got 1e+39, too large for the effect file (its numbers are 32-bit floats"
refuse float_overflow_scale 1 '{"nodes": [{"scale": {"birth": 1, "death": -4e38}}]}' ":1: nodes[0].scale.death: got -4e+38, too large for the effect file"
# A value nested 100000 deep where the message quotes it: quoted shortly, no stack overflow.
deep=$(awk 'BEGIN { for (i = 0; i < 100000; i++) printf "["; for (i = 0; i < 100000; i++) printf "]" }')
refuse deep_value 1 "{\"nodes\": [{\"render\": $deep}]}" ':1: nodes[0].render: expected one of "none", "sprite", "ribbon", "ring", "track", "model", got [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[...'
refuse quoted_object 1 '{"nodes": [{"render": {"a": [1, {"b": null}], "c": "d"}}]}' ':1: nodes[0].render: expected one of "none", "sprite", "ribbon", "ring", "track", "model", got {"a":[1,{"b":null}],"c":"d"}'
refuse too_many_nodes 1 "{\"nodes\": [$(awk 'BEGIN { for (i = 0; i < 257; i++) printf "%s{}", i ? ",\n" : "" }')]}" ":257: nodes[256]: more than 256 nodes in the effect"

# Habits of other tools and of Windows: what is wrong and how to write it.
refuse bare_array 1 '[{"life": 10}]' ':1: (document): the source is an array; an effect source is an object that holds its nodes: {"nodes": [ ... ]}'
refuse single_backslash 1 '{"nodes": [{"texture": "textures\spark.png"}]}' ':1:34: nodes[0].texture: not valid JSON: syntax error while parsing value - invalid string: forbidden character after backslash; last read: '"'"'"textures'
expect_said single_backslash '(in JSON text a single backslash starts an escape: write a Windows path with / as "textures/spark.png", or double each backslash'
refuse backslash_escape 1 '{"nodes": [{"texture": "textures\flame.png"}]}' ':1: nodes[0].texture: a path with a control character in it (byte 12): in JSON text a single backslash starts an escape'
refuse single_quoted_key 1 "{'nodes': [{}]}" ":1:2: not valid JSON: syntax error while parsing object key - invalid literal; last read: '{''; expected string literal (JSON text quotes names and strings with double quotes (\"), not single ones ('))"
refuse single_quoted_value 1 "{\"nodes\": [{\"texture\": 'a.png'}]}" ":1:24: nodes[0].texture: not valid JSON: syntax error while parsing value - invalid literal; last read: '\"texture\": '' (JSON text quotes names and strings with double quotes"
refuse other_tools_gravity 1 '{"nodes": [{"gravity": [0, -1, 0]}]}' ':1: nodes[0].gravity: unknown field "gravity", did you mean "acceleration"?'
refuse other_tools_lifetime 1 '{"nodes": [{"lifetime": 30}]}' ':1: nodes[0].lifetime: unknown field "lifetime", did you mean "life"?'
png "$dir/picture.json"
compile picture_source "$run" "$dir/picture.json" "$dir/picture.efk"
expect_code picture_source 1
expect_said picture_source "picture.json: this is a PNG picture, not an effect's JSON source: a picture is a node's \"texture\"; name the .json source first, then the output"
[ ! -e "$dir/picture.efk" ] || fail "picture_source: an output was written"

# Values no screen can show: written, with a warning naming the bound (1 unit is 20 px;
# a move of more than a 1920-pixel frame's width in one frame, a size of more than ten
# such frames, more than half a turn a frame, more instances than an object holds).
warn bound_velocity '{"nodes": [{"velocity": [200, 0, 0]}]}' ":1: warning: nodes[0].velocity: moves up to 200 units (4000 px) a frame, more than a 1920-pixel frame's width (96 units) in one frame: its instances leave the screen before the next frame shows them; velocity is in units a frame, not a second (200 units a second is 3.333)"
warn bound_velocity_random '{"nodes": [{"velocity": {"value": [90, 0, 0], "random": [10, 0, 0]}}]}' ":1: warning: nodes[0].velocity: moves up to 100 units (2000 px) a frame"
warn bound_direction '{"nodes": [{"direction": {"speed": [1, 150]}}]}' ":1: warning: nodes[0].direction.speed: moves up to 150 units (3000 px) a frame"
warn bound_spin '{"nodes": [{"spin": [0, 0, 1e30]}]}' ":1: warning: nodes[0].spin: turns up to 1e+30 degrees a frame, more than half a turn (180 degrees) a frame: so fast a spin shows as a new random angle every frame"
warn bound_scale '{"nodes": [{"scale": {"birth": 1, "death": 1000}}]}' ":1: warning: nodes[0].scale: makes each instance up to 1000 units (20000 px), more than ten 1920-pixel frames (960 units): one instance covers the whole screen"
warn bound_scale_curve '{"nodes": [{"scale": {"value": 100, "curve": [{"at": 0, "value": 20}]}}]}' ":1: warning: nodes[0].scale: makes each instance up to 2000 units (40000 px)"
warn bound_emission '{"nodes": [{"emission": {"shape": "sphere", "radius": 5000}}]}' ":1: warning: nodes[0].emission: places instances up to 5000 units (100000 px), more than ten 1920-pixel frames (960 units): almost all of them are born off the screen"
warn bound_instances '{"nodes": [{"spawn": {"count": 1000000},
  "children": [{"spawn": {"count": 1000000}}]}]}' ":2: warning: nodes[0].children[0].spawn.count: up to 1e+12 instances of this node live at once (its count times its parents' instances), more than the 1000000 an object's Max Sprite Number holds at most"
warn bound_instances_endless '{"nodes": [{"spawn": {"count": 1000},
  "children": [{"life": 100000, "spawn": {"count": "infinite", "interval": 0.01}}]}]}' ":2: warning: nodes[0].children[0].spawn.count: up to 1e+10 instances"
# At the bounds themselves: not a word.
for entry in 'velocity:{"velocity": [96, 0, 0]}' 'spin:{"spin": 180}' 'scale:{"scale": 960}' \
             'instances:{"spawn": {"count": 1000}, "children": [{"spawn": {"count": 1000}}]}'; do
  accept "at_bound_${entry%%:*}" "" "{\"nodes\": [${entry#*:}]}" SKFE
done

# Not a JSON text at all.
refuse empty 1 '' ': the file is empty; an effect source is a JSON object with a "nodes" array'
printf 'SKFE\002\000\000\000' >"$dir/compiled.json"
compile compiled "$run" "$dir/compiled.json" "$dir/compiled.efk"
expect_code compiled 1
expect_said compiled "compiled.json: this is a compiled effect file (\"SKFE\"), not a JSON source: name the .json source first, then the output"
# (Not "nul.json": on Windows that names the null device.)
printf '{"nodes":\n[{"name": "\000"}]}' >"$dir/zero_byte.json"
compile zero_byte "$run" "$dir/zero_byte.json" "$dir/zero_byte.efk"
expect_code zero_byte 1
expect_said zero_byte "zero_byte.json:2: a NUL byte: this is a binary file, not a JSON source"
printf '{"nodes": [\n{"name": "caf\351"}]}' >"$dir/latin1.json"
compile latin1 "$run" "$dir/latin1.json" "$dir/latin1.efk"
expect_code latin1 1
expect_said latin1 "latin1.json:2: byte 0xE9 is not UTF-8 text: save the source as UTF-8"
printf '\377\376{\000}\000' >"$dir/utf16.json"
compile utf16 "$run" "$dir/utf16.json" "$dir/utf16.efk"
expect_code utf16 1
expect_said utf16 "utf16.json: the file is UTF-16 text; save it as UTF-8"
for name in compiled zero_byte latin1 utf16; do [ ! -e "$dir/$name.efk" ] || fail "$name: an output was written"; done

# A library warning: a field that changes nothing is said, and the effect is written.
printf '{"nodes": [{"render": "sprite",\n  "ring": {"segments": 8}}]}\n' >"$dir/unused.json"
compile unused "$run" "$dir/unused.json" "$dir/unused.efk"
expect_code unused 0
expect_said unused "unused.json:2: warning: nodes[0].ring: changes nothing: this node draws \"sprite\" and only a \"ring\" node uses it"
[ "$(magic "$dir/unused.efk")" = SKFE ] || fail "unused: not written"

# --- Features: the version they need, their bytes, refusals and warnings -----------
# A source using no feature is written as 1610; one using any, as 1700, the node's
# feature word then its sections in bit order (docs/effect-binary.md).
png "$dir/sheet.png"
body plain_default '{"nodes": [{"scale": {"value": [1, 2, 3]}, "align_to_velocity": false}]}' 1610 00000000
body plain_1500 '{"version": 1500, "nodes": [{}]}' 1500 00000000
body features_1700_none '{"version": 1700, "nodes": [{}]}' 1700 0000000000000000
body gradient '{"nodes": [{"color": {"gradient": [{"at": 0, "color": [255, 0, 0]},
  {"at": 1, "color": [0, 0, 255, 0]}], "smooth": true}}]}' 1700 010000000201000000000000ff0000ff0000803f0000ff00
body scale_curve '{"nodes": [{"scale": {"value": 2, "curve": [{"at": 0, "value": 0.5}, {"at": 1, "value": 1.5}]}}]}' \
  1700 0200000002000000000000000000003f0000803f0000c03f
body alpha_curve '{"nodes": [{"alpha": {"curve": [{"at": 0.25, "value": 1}]}}]}' 1700 04000000010000000000803e0000803f
body emission_ring '{"nodes": [{"emission": {"shape": "ring", "radius": 2, "thickness": 0.5}}]}' \
  1700 0800000004000000000000400000003f000000000000000000000000
body emission_sphere '{"nodes": [{"emission": {"shape": "sphere", "radius": 1, "surface": true}}]}' \
  1700 08000000010100000000803f00000000000000000000000000000000
body emission_box '{"nodes": [{"emission": {"shape": "box", "extents": 3}}]}' \
  1700 08000000030000000000000000000000000040400000404000004040
body direction_cone '{"nodes": [{"direction": {"vector": [1, 0, 0], "spread": 90, "flat": true, "speed": [0.5, 1]}}]}' \
  1700 100000000000803f0000000000000000db0fc93f010000000000003f0000803f
body direction_default '{"nodes": [{"direction": {"speed": 2}}]}' \
  1700 10000000000000000000803f0000000000000000000000000000004000000040
body damping '{"nodes": [{"damping": 0.25}]}' 1700 200000000000803e
body flipbook_fps '{"nodes": [{"texture": "sheet.png", "flipbook": {"columns": 4, "rows": 2, "fps": 12, "random_start": true}}]}' \
  1700 40000000040002000800000300004041
body flipbook_life '{"nodes": [{"texture": "sheet.png", "flipbook": {"columns": 2, "over_life": true, "loop": false}}]}' \
  1700 40000000020001000200010000000000
body align '{"nodes": [{"align_to_velocity": true}]}' 1700 80000000
body in_bit_order '{"version": 1700, "nodes": [{"align_to_velocity": true, "damping": 0.75,
  "color": {"gradient": [{"at": 0, "color": [10, 20, 30]}]}}]}' 1700 a100000001000000000000000a141eff0000403f

refuse version_between 1 '{"version": 1699, "nodes": [{}]}' ":1: version: expected an integer from 0 to 1610 (plain effects), or 1700, 1800 (effects with features), got 1699"
refuse version_after 1 '{"version": 1701, "nodes": [{}]}' ":1: version: expected an integer from 0 to 1610 (plain effects), or 1700, 1800 (effects with features), got 1701"
refuse feature_old_version 1 '{"version": 1610, "nodes": [{},
  {"flipbook": {"fps": 10}}]}' ':2: nodes[1].flipbook: needs version 1700, but the source'"'"'s "version" is 1610: set it to 1700, or remove it and the compiler picks the version'
refuse curve_old_version 1 '{"version": 0, "nodes": [{"scale": {"curve": [{"at": 0, "value": 1}]}}]}' ':1: nodes[0].scale.curve: needs version 1700, but the source'"'"'s "version" is 0'
refuse gradient_with_birth 1 '{"nodes": [{"color": {"birth": [1, 2, 3],
  "gradient": [{"at": 0, "color": [1, 2, 3]}]}}]}' ':2: nodes[0].color.gradient: "gradient" is part of the gradient form ("gradient", "smooth"), which replaces "birth" and "death": use one form or the other'
refuse curve_with_death 1 '{"nodes": [{"scale": {"death": 2, "curve": [{"at": 0, "value": 1}]}}]}' ':1: nodes[0].scale.curve: "curve" is part of the curve form ("value", "curve", "smooth"), which replaces "birth" and "death"'
refuse gradient_empty 1 '{"nodes": [{"color": {"gradient": []}}]}' ':1: nodes[0].color.gradient: expected an array of 1 to 8 keys {"at": 0 to 1, "color": [r, g, b] or [r, g, b, a]}, got []'
refuse gradient_nine 1 "{\"nodes\": [{\"color\": {\"gradient\": [$(awk 'BEGIN { for (i = 0; i < 9; i++) printf "%s{\"at\": 0, \"color\": [0, 0, 0]}", i ? ", " : "" }')]}}]}" ':1: nodes[0].color.gradient: expected an array of 1 to 8 keys {"at": 0 to 1, "color": [r, g, b] or [r, g, b, a]}, got 9 keys (a gradient holds at most 8)'
refuse curve_nine 1 "{\"nodes\": [{\"scale\": {\"curve\": [$(awk 'BEGIN { for (i = 0; i < 9; i++) printf "%s{\"at\": 0, \"value\": 1}", i ? ", " : "" }')]}}]}" ':1: nodes[0].scale.curve: expected an array of 1 to 8 keys {"at": 0 to 1, "value": a multiplier}, got 9 keys (a curve holds at most 8)'
refuse gradient_order 1 '{"nodes": [{"color": {"gradient": [{"at": 0.5, "color": [1, 2, 3]},
  {"at": 0.2, "color": [1, 2, 3]}]}}]}' ":2: nodes[0].color.gradient[1].at: expected a number from 0.5 to 1 (keys in order: not before the previous key), got 0.2"
refuse gradient_past_one 1 '{"nodes": [{"color": {"gradient": [{"at": 1.5, "color": [1, 2, 3]}]}}]}' ":1: nodes[0].color.gradient[0].at: expected a number from 0 to 1, got 1.5"
refuse gradient_key_field 1 '{"nodes": [{"color": {"gradient": [{"at": 0, "colour": [1, 2, 3]}]}}]}' ':1: nodes[0].color.gradient[0].colour: unknown field "colour", did you mean "color"? (a key takes "at" and "color")'
refuse gradient_key_half 1 '{"nodes": [{"color": {"gradient": [{"at": 0}]}}]}' ':1: nodes[0].color.gradient[0]: a key needs "at" and "color"'
refuse gradient_colour 1 '{"nodes": [{"color": {"gradient": [{"at": 0, "color": [1, 2, 300]}]}}]}' ":1: nodes[0].color.gradient[0].color[2]: expected an integer from 0 to 255, got 300"
refuse gradient_smooth 1 '{"nodes": [{"color": {"gradient": [{"at": 0, "color": [1, 2, 3]}], "smooth": "yes"}}]}' ':1: nodes[0].color.smooth: expected true or false, got "yes"'
refuse scale_curve_huge 1 '{"nodes": [{"scale": {"curve": [{"at": 0, "value": 1e39}]}}]}' ":1: nodes[0].scale.curve[0].value: got 1e+39, too large for the effect file"
refuse alpha_value 1 '{"nodes": [{"alpha": {"curve": [{"at": 0, "value": 1.5}]}}]}' ":1: nodes[0].alpha.curve[0].value: expected a number from 0 to 1, got 1.5"
refuse alpha_no_curve 1 '{"nodes": [{"alpha": {"smooth": true}}]}' ':1: nodes[0].alpha: an alpha needs a "curve": [{"at": 0, "value": 1}, ...]'
refuse alpha_field 1 '{"nodes": [{"alpha": {"curv": []}}]}' ':1: nodes[0].alpha.curv: unknown field "curv", did you mean "curve"? (alpha takes "curve" and "smooth")'
refuse emission_shape 1 '{"nodes": [{"emission": {"shape": "sphre"}}]}' ':1: nodes[0].emission.shape: expected one of "point", "sphere", "circle", "box", "ring", "line", got "sphre", did you mean "sphere"?'
refuse emission_no_shape 1 '{"nodes": [{"emission": {"radius": 2}}]}' ':1: nodes[0].emission: an emission needs a "shape": "point", "sphere", "circle", "box", "ring" or "line"'
refuse emission_radius 1 '{"nodes": [{"emission": {"shape": "sphere", "radius": -1}}]}' ":1: nodes[0].emission.radius: expected a number >= 0, got -1"
refuse emission_thickness 1 '{"nodes": [{"emission": {"shape": "ring", "radius": 2, "thickness": 3}}]}' ":1: nodes[0].emission.thickness: expected a number from 0 to the radius (2), got 3"
refuse emission_extents 1 '{"nodes": [{"emission": {"shape": "box", "extents": [1, 2]}}]}' ":1: nodes[0].emission.extents: expected [x, y, z] or one number for all three, got [1,2]"
refuse emission_surface 1 '{"nodes": [{"emission": {"shape": "circle", "surface": 1}}]}' ":1: nodes[0].emission.surface: expected true or false, got 1"
refuse direction_zero 1 '{"nodes": [{"direction": {"vector": [0, 0, 0], "speed": 1}}]}' ":1: nodes[0].direction.vector: expected a direction that is not zero, got [0,0,0]"
refuse direction_flat_z 1 '{"nodes": [{"direction": {"vector": [0, 0, 1], "flat": true, "speed": 1}}]}' ':1: nodes[0].direction.vector: with "flat": true the vector needs an x or y part (the direction turns in the x-y plane), got [0,0,1]'
refuse direction_spread 1 '{"nodes": [{"direction": {"spread": 181, "speed": 1}}]}' ":1: nodes[0].direction.spread: expected an angle from 0 to 180 degrees, got 181"
refuse direction_spread_negative 1 '{"nodes": [{"direction": {"spread": -5, "speed": 1}}]}' ":1: nodes[0].direction.spread: expected an angle from 0 to 180 degrees, got -5"
refuse direction_speed_order 1 '{"nodes": [{"direction": {"speed": [2, 1]}}]}' ":1: nodes[0].direction.speed[1]: expected a number >= 2, got 1"
refuse direction_speed_negative 1 '{"nodes": [{"direction": {"speed": -1}}]}' ":1: nodes[0].direction.speed: expected a number >= 0, got -1"
refuse direction_speed_form 1 '{"nodes": [{"direction": {"speed": [1, 2, 3]}}]}' ":1: nodes[0].direction.speed: expected a speed or [min, max] (units per frame), got [1,2,3]"
refuse direction_field 1 '{"nodes": [{"direction": {"sprad": 5}}]}' ':1: nodes[0].direction.sprad: unknown field "sprad", did you mean "spread"? (direction takes "vector", "spread", "flat" and "speed")'
refuse damping_one 1 '{"nodes": [{"damping": 1}]}' ":1: nodes[0].damping: expected a number from 0 up to but not including 1 (the part of the velocity lost per frame), got 1"
refuse damping_rounds_to_one 1 '{"nodes": [{"damping": 0.999999999}]}' ":1: nodes[0].damping: expected a number from 0 up to but not including 1 (the part of the velocity lost per frame), got 0.999999999 (1 as the file's 32-bit float)"
refuse damping_negative 1 '{"nodes": [{"damping": -0.1}]}' ":1: nodes[0].damping: expected a number from 0 up to but not including 1"
refuse flipbook_columns 1 '{"nodes": [{"flipbook": {"columns": 0, "fps": 1}}]}' ":1: nodes[0].flipbook.columns: expected an integer from 1 to 64, got 0"
refuse flipbook_rows 1 '{"nodes": [{"flipbook": {"rows": 65, "fps": 1}}]}' ":1: nodes[0].flipbook.rows: expected an integer from 1 to 64, got 65"
refuse flipbook_frames 1 '{"nodes": [{"flipbook": {"columns": 4, "rows": 4, "frames": 17, "fps": 10}}]}' ":1: nodes[0].flipbook.frames: expected an integer from 1 to 16 (columns x rows), got 17"
refuse flipbook_no_timing 1 '{"nodes": [{"flipbook": {"columns": 4, "over_life": false}}]}' ':1: nodes[0].flipbook: a flipbook needs "fps" (frames of the sheet per second) or "over_life": true'
refuse flipbook_both_timings 1 '{"nodes": [{"flipbook": {"fps": 10, "over_life": true}}]}' ':1: nodes[0].flipbook.fps: "fps" and "over_life": true exclude each other'
refuse flipbook_fps_zero 1 '{"nodes": [{"flipbook": {"fps": 0}}]}' ":1: nodes[0].flipbook.fps: expected a number > 0, got 0"
refuse flipbook_field 1 '{"nodes": [{"flipbook": {"colums": 2, "fps": 1}}]}' ':1: nodes[0].flipbook.colums: unknown field "colums", did you mean "columns"?'
refuse align_not_bool 1 '{"nodes": [{"align_to_velocity": 1}]}' ":1: nodes[0].align_to_velocity: expected true or false, got 1"
refuse feature_typo 1 '{"nodes": [{"dampng": 0.5}]}' ':1: nodes[0].dampng: unknown field "dampng", did you mean "damping"?'

# Fields that change nothing: said, and the effect is written.
warn smooth_no_gradient '{"nodes": [{"color": {
  "smooth": true}}]}' ':2: warning: nodes[0].color.smooth: changes nothing: it eases between the keys of a "gradient", and this color has none'
warn smooth_no_curve '{"nodes": [{"scale": {"smooth": true}}]}' ':1: warning: nodes[0].scale.smooth: changes nothing: it eases between the keys of a "curve", and this scale has none'
warn emission_unused '{"nodes": [{"emission": {"shape": "box", "extents": 1,
  "radius": 2}}]}' ':2: warning: nodes[0].emission.radius: changes nothing: a "box" emission uses only "extents" (half sizes)'
warn emission_thickness_sphere '{"nodes": [{"emission": {"shape": "sphere", "radius": 2, "thickness": 1}}]}' ':1: warning: nodes[0].emission.thickness: changes nothing: a "sphere" emission uses only "radius" and "surface"'
warn emission_point '{"nodes": [{"emission": {"shape": "point", "extents": 1}}]}' ':1: warning: nodes[0].emission.extents: changes nothing: a "point" emission uses none of them'
warn direction_no_speed '{"nodes": [{"direction": {"spread": 30}}]}' ':1: warning: nodes[0].direction: changes nothing: without a "speed" the direction adds no velocity'
warn flipbook_on_ring '{"nodes": [{"render": "ring", "flipbook": {"columns": 2, "fps": 3}}]}' ':1: warning: nodes[0].flipbook: changes nothing: this node draws "ring" and only a "sprite" node plays a flipbook'
warn flipbook_no_texture '{"nodes": [{"flipbook": {"columns": 2, "fps": 3}}]}' ':1: warning: nodes[0].flipbook: changes nothing: this node has no "texture" to cut into frames'
for render in ribbon track none; do
  warn "align_$render" "{\"nodes\": [{\"render\": \"$render\", \"align_to_velocity\": true}]}" ":1: warning: nodes[0].align_to_velocity: changes nothing: this node draws \"$render\" and only \"sprite\", \"ring\" and \"model\" nodes turn along their velocity"
done

# --- Plain sources: the bytes the compiler wrote before the features --------------
# plain/NAME.efk is examples/effects/NAME.json as the compiler of version 1.0.0
# (before the features) wrote it, bare; a source using no feature must still give it.
root=$(cd "$(dirname "$0")/../.." && pwd)
for reference in "$root"/tests/compiler/plain/*.efk; do
  effect=$(basename "$reference" .efk)
  compile "plain_$effect" "$run" --bare "$root/examples/effects/$effect.json" "$dir/plain_$effect.efk"
  expect_code "plain_$effect" 0
  cmp -s "$reference" "$dir/plain_$effect.efk" || fail "plain_$effect: not the bytes written before the features"
done

# --- The command line --------------------------------------------------------------
compile no_arguments "$run"
expect_code no_arguments 2
expect_said no_arguments "effect_compiler: SOURCE is required"
expect_said no_arguments "usage: effect_compiler [--container | --bare] [--strict-paths] [--force] SOURCE OUTPUT"
compile one_argument "$run" "$dir/bare.json"
expect_code one_argument 2
expect_said one_argument "OUTPUT is required"
compile three_arguments "$run" "$dir/bare.json" "$dir/x.efk" "$dir/y.efk"
expect_code three_arguments 2
compile empty_name "$run" "$dir/bare.json" ""
expect_code empty_name 2
expect_said empty_name "effect_compiler: OUTPUT is an empty name; name a file"
compile unknown_option "$run" --contianer "$dir/bare.json" "$dir/x.efk"
expect_code unknown_option 2
expect_said unknown_option "effect_compiler: The following argument was not expected: --contianer, did you mean \"--container\"?"
compile both_forms "$run" --bare --container "$dir/bare.json" "$dir/x.efk"
expect_code both_forms 2
expect_said both_forms "--container excludes --bare"
# Options written as Windows programs take them, when no file has that name.
for option in strict-paths bare container; do
  compile "slash_$option" "$run" "/$option" "$dir/bare.json" "$dir/x.efk"
  expect_code "slash_$option" 2
  expect_said "slash_$option" "effect_compiler: /$option: the compiler's options start with two dashes: write --$option"
done
compile strict_hint "$run" --strict "$dir/bare.json" "$dir/x.efk"
expect_code strict_hint 2
expect_said strict_hint "effect_compiler: The following argument was not expected: --strict, did you mean \"--strict-paths\"?"
# A form the output's name contradicts: refused, nothing written.
compile flag_against_name "$run" --bare "$dir/bare.json" "$dir/x.efkefc"
expect_code flag_against_name 2
expect_said flag_against_name "x.efkefc: --bare asks for the bare body, but an .efkefc file holds the container form; name the output .efk, or leave the option out"
compile container_against_name "$run" --container "$dir/bare.json" "$dir/x.efk"
expect_code container_against_name 2
expect_said container_against_name "x.efk: --container asks for the container form, but an .efk file holds the bare body; name the output .efkefc"
[ ! -e "$dir/x.efk" ] && [ ! -e "$dir/x.efkefc" ] || fail "a refused form wrote an output"
# A source's "container" the output's name contradicts changes nothing, and is said.
printf '{"nodes": [{}],\n "container": false}\n' >"$dir/field_against.json"
compile field_against_name "$run" "$dir/field_against.json" "$dir/field_against.efkefc"
expect_code field_against_name 0
expect_said field_against_name "field_against.json:2: warning: container: changes nothing: an .efkefc file holds the container form, which the output's name chooses; remove it, or name the output .efk"
[ "$(magic "$dir/field_against.efkefc")" = EFKE ] || fail "field_against_name: not the container form"
# The schema, alone: JSON on standard output; with anything else, a usage error.
compile schema "$run" --schema
expect_code schema 0
expect_quiet schema
grep -qF '"$schema": "https://json-schema.org/draft/2020-12/schema"' "$dir/schema.out" || fail "schema: not a 2020-12 schema: $(head -c 300 "$dir/schema.out")"
grep -qF '"x-lumenfall"' "$dir/schema.out" || fail "schema: no x-lumenfall annotations"
for extra in "--schema $dir/bare.json" "--schema --bare" "$dir/bare.json $dir/x.efk --schema"; do
  # shellcheck disable=SC2086
  compile schema_extra "$run" $extra
  expect_code schema_extra 2
  expect_said schema_extra "effect_compiler: --schema takes no other arguments"
  [ ! -s "$dir/schema_extra.out" ] || fail "schema_extra ($extra): wrote to standard output"
done
for question in "/?" "-?"; do
  compile windows_help "$run" "$question"
  expect_code windows_help 0
  grep -qF -- "--strict-paths" "$dir/windows_help.out" || fail "windows_help ($question): not the help: $(cat "$dir/windows_help.out" "$dir/windows_help.err")"
done
[ ! -e "$dir/x.efk" ] || fail "a refused command line wrote an output"
compile help "$run" --help
expect_code help 0
expect_quiet help
for word in SOURCE OUTPUT --container --bare --strict-paths --schema --version "Exit codes: 0 written" ".efkefc"; do
  grep -qF -- "$word" "$dir/help.out" || fail "help: \"$word\" not in: $(cat "$dir/help.out")"
done
compile version "$run" --version
expect_code version 0
[ "$(tr -d '\r' <"$dir/version.out")" = "effect_compiler ${LUMENFALL_VERSION:-?}" ] ||
  fail "version: got \"$(cat "$dir/version.out")\", expected \"effect_compiler ${LUMENFALL_VERSION:-?}\""

# --- Files it cannot read: exit 3 -----------------------------------------------------
compile missing "$run" "$dir/none.json" "$dir/none.efk"
expect_code missing 3
expect_said missing "none.json: cannot open the source: No such file or directory"
mkdir -p "$dir/folder.json"
compile folder "$run" "$dir/folder.json" "$dir/folder.efk"
expect_code folder 3
expect_said folder "folder.json: cannot read the source: this is a folder; name the effect's .json file"
# A file that opens but cannot be read (the kernel answers EIO).
compile read_error "$run" /proc/self/mem "$dir/mem.efk"
expect_code read_error 3
expect_said read_error "/proc/self/mem: cannot read the source: "

# --- Outputs it will not write: exit 4, nothing left behind ----------------------------
cp "$dir/bare.json" "$dir/keep.json"
for spelling in "$dir/bare.json" "$dir/./bare.json" "$dir/folder.json/../bare.json"; do
  compile same_file "$run" "$dir/bare.json" "$spelling"
  expect_code same_file 4
  expect_said same_file "this is the source itself ($dir/bare.json); name another file for the compiled effect"
done
ln -sf "$dir/bare.json" "$dir/link.efk"
compile symbolic_link "$run" "$dir/bare.json" "$dir/link.efk"
expect_code symbolic_link 4
expect_said symbolic_link "link.efk: this is the source itself"
ln -f "$dir/bare.json" "$dir/hard.efk"
compile hard_link "$run" "$dir/bare.json" "$dir/hard.efk"
expect_code hard_link 4
expect_said hard_link "hard.efk: this is the source itself"
cmp -s "$dir/bare.json" "$dir/keep.json" || fail "the source was changed by compiling it onto itself"

compile output_folder "$run" "$dir/bare.json" "$dir/folder.json"
expect_code output_folder 4
expect_said output_folder "folder.json: this is a folder; name the effect file to write in it"
compile no_folder "$run" "$dir/bare.json" "$dir/no/such/x.efk"
expect_code no_folder 4
expect_said no_folder "no/such/x.efk: cannot create the output: the folder "
expect_said no_folder "no/such does not exist"
compile file_as_folder "$run" "$dir/bare.json" "$dir/bare.json/x.efk"
expect_code file_as_folder 4
expect_said file_as_folder "cannot create the output: "
expect_said file_as_folder "bare.json is not a folder"
# A device that refuses every write. To a Windows program it is no device, and
# the rename over it is what fails.
compile disk_full "$run" "$dir/bare.json" /dev/full
expect_code disk_full 4
if [ "$kind" = native ]; then
  expect_said disk_full "/dev/full: cannot write the output: No space left on device"
else
  expect_said disk_full "/dev/full: cannot write the output: "
fi
[ -c /dev/full ] || fail "disk_full: /dev/full is no longer a device"
leftovers=$(ls -A /dev | grep -E '^\.(full|lumenfall-partial-)' || true)
[ -z "$leftovers" ] || fail "disk_full: temporary files left in /dev: $leftovers"

# A refusal leaves an earlier output as it was; a success replaces it.
cp "$dir/bare.efk" "$dir/earlier.efkefc"
cp "$dir/bare.efk" "$dir/earlier.copy"
compile keeps_earlier "$run" "$dir/not_json.json" "$dir/earlier.efkefc"
expect_code keeps_earlier 1
cmp -s "$dir/earlier.efkefc" "$dir/earlier.copy" || fail "a refused source damaged the earlier output"
compile replaces_earlier "$run" "$dir/bare.json" "$dir/earlier.efkefc"
expect_code replaces_earlier 0
[ "$(magic "$dir/earlier.efkefc")" = EFKE ] || fail "the earlier output was not replaced"
# Through a link to an earlier output: the file it names is replaced, the link stays.
# (Not for Windows programs: wine shows them a Unix link as a plain file.)
if [ "$kind" = native ]; then
  cp "$dir/bare.efk" "$dir/target.efkefc"
  ln -sf "$dir/target.efkefc" "$dir/to_target.efkefc"
  compile through_link "$run" "$dir/bare.json" "$dir/to_target.efkefc"
  expect_code through_link 0
  [ -L "$dir/to_target.efkefc" ] || fail "through_link: the link was replaced by a file"
  [ "$(magic "$dir/target.efkefc")" = EFKE ] || fail "through_link: the linked file was not written"
fi
# Only a compiled effect is replaced: any other file named as the output is left
# byte for byte, with exit 8, unless --force.
mkdir -p "$dir/theirs"
cp "$dir/bare.json" "$dir/theirs/source.json"
png "$dir/theirs/picture.png"
printf 'my notes\n' >"$dir/theirs/notes.txt"
printf 'MZ\220\000\003\000\000\000PE' >"$dir/theirs/Lumenfall.mfx"
for file in source.json:JSON picture.png:PNG notes.txt:"other contents" Lumenfall.mfx:DLL; do
  theirs=${file%%:*}
  kind=${file#*:}
  cp "$dir/theirs/$theirs" "$dir/theirs/$theirs.before"
  compile "not_ours_$theirs" "$run" "$dir/bare.json" "$dir/theirs/$theirs"
  expect_code "not_ours_$theirs" 8
  expect_said "not_ours_$theirs" "$theirs: it is there already and is "
  expect_said "not_ours_$theirs" "$kind"
  expect_said "not_ours_$theirs" "not a compiled effect, so it is left as it is: name another output (one ending in .efk or .efkefc), or give --force to replace it"
  cmp -s "$dir/theirs/$theirs" "$dir/theirs/$theirs.before" || fail "not_ours_$theirs: the file was changed"
done
compile forced "$run" --force "$dir/bare.json" "$dir/theirs/notes.txt"
expect_code forced 0
[ "$(magic "$dir/theirs/notes.txt")" = SKFE ] || fail "forced: --force did not replace the file"
: >"$dir/theirs/empty.efk"
compile empty_output "$run" "$dir/bare.json" "$dir/theirs/empty.efk"
expect_code empty_output 0

# Planted files: whatever stands at the output's name, nothing outside its folder
# changes. A hard link is replaced by a new file (the file it shares stays); a
# read-only output and a link out of the folder are refused, even with --force.
mkdir -p "$dir/planted" "$dir/outside"
cp "$dir/bare.efk" "$dir/outside/kept.efk"
cp "$dir/bare.efk" "$dir/outside/kept.copy"
ln "$dir/outside/kept.efk" "$dir/planted/hard.efkefc"
compile planted_hard "$run" "$dir/bare.json" "$dir/planted/hard.efkefc"
expect_code planted_hard 0
[ "$(magic "$dir/planted/hard.efkefc")" = EFKE ] || fail "planted_hard: the output was not written"
cp "$dir/bare.efk" "$dir/planted/readonly.efkefc"
chmod 444 "$dir/planted/readonly.efkefc"
compile planted_readonly "$run" --force "$dir/bare.json" "$dir/planted/readonly.efkefc"
expect_code planted_readonly 4
expect_said planted_readonly "readonly.efkefc: cannot replace the output: it is read-only, and is left as it is"
[ "$(magic "$dir/planted/readonly.efkefc")" = SKFE ] || fail "planted_readonly: the read-only output was replaced"
[ -w "$dir/planted/readonly.efkefc" ] && [ "$(id -u)" -ne 0 ] && fail "planted_readonly: the output became writable"
chmod 644 "$dir/planted/readonly.efkefc"
ln -s "$dir/outside/kept.efk" "$dir/planted/out.efkefc"
compile planted_symlink "$run" --force "$dir/bare.json" "$dir/planted/out.efkefc"
expect_code planted_symlink 4
expect_said planted_symlink "out.efkefc: cannot replace the output: it is a link to "
expect_said planted_symlink "outside its folder, and is left as it is"
[ -L "$dir/planted/out.efkefc" ] || fail "planted_symlink: the link was replaced"
mkdir "$dir/planted/folder.efk"
compile planted_folder "$run" --force "$dir/bare.json" "$dir/planted/folder.efk"
expect_code planted_folder 4
cmp -s "$dir/outside/kept.efk" "$dir/outside/kept.copy" || fail "planted: a file outside the output's folder changed"
[ "$(ls -A "$dir/outside")" = "$(printf 'kept.copy\nkept.efk')" ] || fail "planted: files appeared outside: $(ls -A "$dir/outside")"
# The leftover of a write cut short (a few seconds old) goes the next time the
# compiler writes into that folder; one being written (just now) stays.
: >"$dir/planted/.lumenfall-partial-0123456789abcdef.tmp"
touch -d '1 minute ago' "$dir/planted/.lumenfall-partial-0123456789abcdef.tmp"
: >"$dir/planted/.lumenfall-partial-fresh.tmp"
: >"$dir/planted/.other-hidden"
touch -d '1 minute ago' "$dir/planted/.other-hidden"
compile leftovers "$run" "$dir/bare.json" "$dir/planted/after.efk"
expect_code leftovers 0
[ ! -e "$dir/planted/.lumenfall-partial-0123456789abcdef.tmp" ] || fail "leftovers: the stale temporary was not removed"
[ -e "$dir/planted/.lumenfall-partial-fresh.tmp" ] || fail "leftovers: a temporary being written was removed"
[ -e "$dir/planted/.other-hidden" ] || fail "leftovers: a file of another name was removed"
rm -f "$dir/planted/.lumenfall-partial-fresh.tmp" "$dir/planted/.other-hidden"

leftovers=$(ls -A "$dir" | grep -E '^\.' || true)
[ -z "$leftovers" ] || fail "temporary files left behind: $leftovers"

# Permission denied: as another user when run as root (the wine prefix is root's own).
chmod 755 "$dir"
as_user=
[ "$(id -u)" -eq 0 ] && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
permissions=0
if [ "$(id -u)" -ne 0 ]; then
  permissions=1
elif [ "$kind" = native ] && command -v setpriv >/dev/null; then
  # shellcheck disable=SC2086
  if $as_user test -x "$run"; then
    permissions=1
  else  # a checkout under a folder closed to others, such as one made by mktemp -d
    echo "skipped: the permission cases, as another user cannot reach $dir"
  fi
fi
if [ "$permissions" -eq 1 ]; then
  mkdir -p "$dir/locked"
  cp "$dir/bare.json" "$dir/locked/private.json"
  chmod 600 "$dir/locked/private.json"
  if [ "$(id -u)" -ne 0 ]; then chmod 000 "$dir/locked/private.json"; fi
  chmod 755 "$dir/locked"
  chmod 755 "$dir"
  # shellcheck disable=SC2086
  compile unreadable $as_user "$run" "$dir/locked/private.json" "$dir/unreadable.efk"
  expect_code unreadable 3
  expect_said unreadable "private.json: cannot open the source: Permission denied"
  chmod 555 "$dir/locked"
  cp "$dir/bare.json" "$dir/public.json"
  chmod 644 "$dir/public.json"
  # shellcheck disable=SC2086
  compile unwritable $as_user "$run" "$dir/public.json" "$dir/locked/x.efk"
  expect_code unwritable 4
  expect_said unwritable "locked/x.efk: cannot write the output: its folder cannot be written (Permission denied)"
  chmod 755 "$dir/locked"
  chmod 644 "$dir/locked/private.json"
fi

# --- Texture and model paths, looked for beside the output -----------------------------
mkdir -p "$dir/src/textures" "$dir/src/models" "$dir/out/textures" "$dir/elsewhere"
png "$dir/src/textures/glow.png"
obj "$dir/src/models/gem.obj"
png "$dir/out/textures/ok.png"
png "$dir/src/textures/ok.png"
png "$dir/elsewhere/abs.png"
printf '%s\n' '{"nodes": [
  {"texture": "textures/glow.png"},
  {"texture": "textures/ok.png", "children": [{"texture": "textures/glow.png"}]},
  {"render": "model",
   "model": "models/gem.obj"},
  {"texture": "textures/none.png"}]}' >"$dir/src/paths.json"
compile paths "$run" "$dir/src/paths.json" "$dir/out/paths.efk"
expect_code paths 0
expect_said paths "paths.json:2: warning: nodes[0].texture: the texture \"textures/glow.png\" is not at $at/out/textures/glow.png, where the effect will look for it (relative to the compiled effect's folder); it is at $at/src/textures/glow.png, relative to the source: copy it beside the output, or write the output beside the source; the effect will not load until it is there (2 nodes use this path)"
expect_said paths "paths.json:5: warning: nodes[2].model: the model \"models/gem.obj\" is not at $at/out/models/gem.obj"
expect_said paths "paths.json:6: warning: nodes[3].texture: the texture \"textures/none.png\" is not at $at/out/textures/none.png, where the effect will look for it (relative to the compiled effect's folder); the effect will not load"
said paths | grep -qF "ok.png" && fail "paths: a texture that is there was reported"
[ "$(said paths | wc -l)" -eq 3 ] || fail "paths: expected 3 warnings, got: $(cat "$dir/paths.err")"
[ "$(magic "$dir/out/paths.efk")" = SKFE ] || fail "paths: the output was not written"

compile strict "$run" --strict-paths "$dir/src/paths.json" "$dir/out/strict.efk"
expect_code strict 6
expect_said strict "paths.json:2: nodes[0].texture: the texture \"textures/glow.png\" is not at "
expect_said strict "strict.efk: not written: 3 paths are not where the effect will look (--strict-paths)"
said strict | grep -qF "warning:" && fail "strict: refusals said as warnings"
[ ! -e "$dir/out/strict.efk" ] || fail "strict: an output was written"

compile beside_source "$run" --strict-paths "$dir/src/paths.json" "$dir/src/paths.efk"
expect_code beside_source 6
[ "$(said beside_source | grep -c 'is not at')" -eq 1 ] || fail "beside_source: only none.png is missing: $(cat "$dir/beside_source.err")"
png "$dir/src/textures/none.png"
compile all_there "$run" --strict-paths "$dir/src/paths.json" "$dir/src/paths.efk"
expect_code all_there 0
expect_quiet all_there

# A texture that names a folder: said so, with the file to name in it.
mkdir -p "$dir/out/textures/sparks.png"
printf '{"nodes": [{"texture": "textures/sparks.png"}]}\n' >"$dir/src/folder_texture.json"
compile folder_texture "$run" "$dir/src/folder_texture.json" "$dir/out/folder_texture.efk"
expect_code folder_texture 0
expect_said folder_texture "folder_texture.json:1: warning: nodes[0].texture: the texture \"textures/sparks.png\" names the folder $at/out/textures/sparks.png, not a PNG picture: name the file in it (\"textures/sparks.png/spark.png\"); the effect will not load until it names a file"

# Windows separators, and absolute paths as they stand.
printf '{"nodes": [{"texture": "textures\\\\ok.png"}, {"texture": "%s"}, {"texture": "%s"}]}\n' \
  "$dir/elsewhere/abs.png" "$dir/elsewhere/gone.png" >"$dir/src/forms.json"
compile path_forms "$run" "$dir/src/forms.json" "$dir/out/forms.efk"
expect_code path_forms 0
expect_said path_forms "forms.json:1: warning: nodes[2].texture: the texture \"$dir/elsewhere/gone.png\" is not at $at/elsewhere/gone.png; the effect will not load"
# A full path is only on this computer: each one is said, found or not.
for node in 1 2; do
  expect_said path_forms "forms.json:1: warning: nodes[$node].texture: the texture \"$dir/elsewhere/"
done
expect_said path_forms "\" is a full path, which is only on this computer: on a player's computer the effect will not find it"
[ "$(said path_forms | wc -l)" -eq 3 ] || fail "path_forms: expected 3 warnings, got: $(cat "$dir/path_forms.err")"

# Files that are there but that the runtime cannot use: refused at their field (exit 1),
# with or without --strict-paths, and nothing written.
mkdir -p "$dir/decode/textures" "$dir/decode/models"
printf 'not a picture\n' >"$dir/decode/textures/text.png"
: >"$dir/decode/textures/empty.png"
png "$dir/decode/models/picture.obj"
printf 'v 0 0 0\nf 1 2 9\n' >"$dir/decode/models/outside.obj"
printf '\211PNG\015\012\032\012broken' >"$dir/decode/textures/broken.png"
for entry in "text:texture:textures/text.png:it is not a PNG image (the effect runtime reads PNG textures only)" \
             "empty:texture:textures/empty.png:it is an empty file" \
             "broken:texture:textures/broken.png:it is a PNG file the effect runtime cannot decode" \
             "picture:model:models/picture.obj:it is a PNG image, not a Wavefront OBJ model" \
             "outside:model:models/outside.obj:a face of the model points outside its vertices"; do
  # (compile sets $name, and $kind is the run's own: other names here.)
  case_name=${entry%%:*}
  rest=${entry#*:}
  field=${rest%%:*}
  rest=${rest#*:}
  path=${rest%%:*}
  reason=${rest#*:}
  render=sprite
  [ "$field" = model ] && render=model
  printf '{"nodes": [{"render": "%s",\n  "%s": "%s"}]}\n' "$render" "$field" "$path" >"$dir/decode/$case_name.json"
  for strict in "" --strict-paths; do
    # shellcheck disable=SC2086
    compile "decode_$case_name" "$run" $strict "$dir/decode/$case_name.json" "$dir/decode/$case_name.efk"
    expect_code "decode_$case_name" 1
    expect_said "decode_$case_name" "$case_name.json:2: nodes[0].$field: the $field \"$path\" at $at/decode/$path cannot be used: $reason"
    [ ! -e "$dir/decode/$case_name.efk" ] || fail "decode_$case_name: an output was written"
  done
done

# --- A path with a space and non-ASCII characters, in every place -----------------------
odd="$dir/effets de lumière ✨"
mkdir -p "$odd/sortie é/textures"
png "$odd/sortie é/textures/étoile ü.png"
printf '%s\n' '{"nodes": [{"texture": "textures/étoile ü.png", "life": 5}]}' >"$odd/étincelle ö.json"
compile odd_path "$run" --strict-paths "$odd/étincelle ö.json" "$odd/sortie é/étincelle ö.efk"
expect_code odd_path 0
expect_quiet odd_path
[ "$(magic "$odd/sortie é/étincelle ö.efk")" = SKFE ] || fail "odd_path: output not written"
printf '%s\n' '{"nodes": [{"texture": "textures/étoile ü.png",' '"lief": 5}]}' >"$odd/faute ä.json"
compile odd_refusal "$run" "$odd/faute ä.json" "$odd/sortie é/faute.efk"
expect_code odd_refusal 1
expect_said odd_refusal "effect_compiler: $odd/faute ä.json:2: nodes[0].lief: unknown field \"lief\", did you mean \"life\"?"
compile odd_missing "$run" "$odd/faute ä.json" "$odd/sortie é/"
expect_code odd_missing 4
printf '%s\n' '{"nodes": [{"texture": "textures/absent ß.png"}]}' >"$odd/absent.json"
compile odd_warning "$run" "$odd/absent.json" "$odd/sortie é/absent.efk"
expect_code odd_warning 0
expect_said odd_warning "the texture \"textures/absent ß.png\" is not at $at${odd#"$dir"}/sortie é/textures/absent ß.png"

if [ "$failures" -ne 0 ]; then
  echo "$kind compiler: $failures failure(s) in $cases runs"
  exit 1
fi
echo "$kind compiler: $cases runs answered as expected"
