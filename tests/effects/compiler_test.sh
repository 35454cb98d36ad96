#!/bin/sh
# The effect compiler's answers: accepted sources give the right form, every refusal
# names the file and the field. Usage: compiler_test.sh <effect_compiler> <scratch dir>
set -u
compiler="$1"
dir="$2"
mkdir -p "$dir"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect_error <name> <json> <message part>
expect_error() {
  printf '%s' "$2" >"$dir/$1.json"
  if "$compiler" "$dir/$1.json" "$dir/$1.efk" 2>"$dir/$1.err"; then
    fail "$1: accepted"
  elif ! grep -qF -- "$3" "$dir/$1.err"; then
    fail "$1: expected \"$3\", got \"$(cat "$dir/$1.err")\""
  elif ! grep -qF -- "$1.json" "$dir/$1.err"; then
    fail "$1: message does not name the file"
  fi
}

# expect_magic <name> <options> <json> <magic>
expect_magic() {
  printf '%s' "$3" >"$dir/$1.json"
  if ! "$compiler" $2 "$dir/$1.json" "$dir/$1.out" 2>"$dir/$1.err"; then
    fail "$1: refused: $(cat "$dir/$1.err")"
  elif [ "$(head -c 4 "$dir/$1.out")" != "$4" ]; then
    fail "$1: expected magic $4"
  fi
}

expect_magic bare "" '{"nodes": [{"life": 10}]}' SKFE
expect_magic container_flag "--container" '{"nodes": [{"life": 10}]}' EFKE
expect_magic container_field "" '{"container": true, "nodes": [{"life": 10}]}' EFKE
expect_magic bare_flag_wins "--bare" '{"container": true, "nodes": [{"life": 10}]}' SKFE
expect_magic comments "" '{ // a comment
  "nodes": [{"render": "ring", "ring": {"inner": 0.7, "segments": 12}, "spawn": {"count": "infinite", "interval": 2}}]}' SKFE

expect_error not_json '{"nodes": [' "not valid JSON"
expect_error no_nodes '{"nodes": []}' "nodes: expected a non-empty array of nodes"
expect_error unknown_top '{"nodez": []}' "nodez: unknown field"
expect_error unknown_field '{"nodes": [{"colour": [1, 2, 3]}]}' "nodes[0].colour: unknown field"
expect_error fractional_count '{"nodes": [{"spawn": {"count": 2.5}}]}' 'nodes[0].spawn.count: expected an integer from 0 to 1000000 or "infinite"'
expect_error endless_no_interval '{"nodes": [{"spawn": {"count": "infinite"}}]}' "nodes[0].spawn.interval: an infinite spawn needs an interval above 0"
expect_error bad_render '{"nodes": [{"children": [{"render": "laser"}]}]}' 'nodes[0].children[0].render: expected one of'
expect_error bad_blend '{"nodes": [{"blend": 3}]}' 'nodes[0].blend: expected one of'
expect_error life_order '{"nodes": [{"life": [5, 2]}]}' "nodes[0].life[1]: expected a number >= 5"
expect_error life_zero '{"nodes": [{"life": 0}]}' "nodes[0].life: expected a number > 0"
expect_error short_vector '{"nodes": [{"velocity": [1, 2]}]}' "nodes[0].velocity: expected [x, y, z]"
expect_error random_field '{"nodes": [{"position": {"value": [0, 0, 0], "rnd": 1}}]}' "nodes[0].position.rnd: unknown field"
expect_error colour_range '{"nodes": [{"color": {"birth": [255, 255, 256]}}]}' "nodes[0].color.birth[2]: expected an integer from 0 to 255"
expect_error ring_ratio '{"nodes": [{"ring": {"inner": 2}}]}' "nodes[0].ring.inner: expected a ratio from 0 to 1"
expect_error model_path '{"nodes": [{"render": "model"}]}' "nodes[0].model: a model node needs a model path"
expect_error newer_version '{"version": 1611, "nodes": [{}]}' "version: expected an integer from 0 to 1610"
# A value nested 100000 deep where the message quotes it: quoted shortly, no stack overflow.
deep=$(awk 'BEGIN { for (i = 0; i < 100000; i++) printf "["; for (i = 0; i < 100000; i++) printf "]" }')
expect_error deep_value "{\"nodes\": [{\"render\": $deep}]}" 'nodes[0].render: expected one of "none", "sprite", "ribbon", "ring", "track", "model", got [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[...'
expect_error quoted_object '{"nodes": [{"render": {"a": [1, {"b": null}], "c": "d"}}]}' 'got {"a":[1,{"b":null}],"c":"d"}'
expect_error unknown_after_nodes '{"nodes": [{"children": [{}, {}]}], "x": 1}' "x: unknown field"

# Missing input and unwritable output.
"$compiler" "$dir/none.json" "$dir/none.efk" 2>"$dir/none.err" && fail "missing source accepted"
grep -qF "none.json: cannot open the source" "$dir/none.err" || fail "missing source: $(cat "$dir/none.err")"
"$compiler" "$dir/bare.json" "$dir/no/such/dir/x.efk" 2>"$dir/out.err" && fail "unwritable output accepted"
grep -qF "cannot create the output" "$dir/out.err" || fail "unwritable output: $(cat "$dir/out.err")"
"$compiler" 2>/dev/null; [ $? -eq 2 ] || fail "no arguments: expected exit 2"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "compiler answers as expected"
