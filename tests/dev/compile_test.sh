#!/usr/bin/env bash
# ./dev compile: the compiled file lands where its textures are read from (beside
# the source, or beside the build's textures for a sample), relative paths are the
# caller's, and the compiler's refusals and exit codes pass through.
. "$(dirname "$0")/lib.sh"
samples="$build/bin/examples/effects"
cd "$scratch"
mkdir sub out
# Each compiled file's folder has the texture its effect names.
for folder in . sub out; do
  mkdir -p "$folder/textures"
  cp "$samples/textures/spark.png" "$folder/textures/"
done
effect='{"nodes": [{"life": 10, "texture": "textures/spark.png"}]}'
printf '%s' "$effect" >flame.json
printf '%s' "$effect" >sub/flame.json
printf '%s' '{"nodes": []}' >bad.json
printf 'SKFE' >old.efk

# name | arguments | exit | file written | its first bytes | in the messages
cases=(
  "beside|flame.json|0|flame.efk|SKFE|dev: compiled flame.json into flame.efk"
  "in_a_folder|sub/flame.json|0|sub/flame.efk|SKFE|dev: compiled sub/flame.json into sub/flame.efk"
  "named|flame.json out/named.efk|0|out/named.efk|SKFE|-"
  "container|--container flame.json|0|flame.efkefc|EFKE|dev: compiled flame.json into flame.efkefc"
  "sample|$root/examples/effects/crystal.json|0|$samples/crystal.efkefc|EFKE|into $samples/crystal.efkefc"
  "refused|bad.json|1|-|-|effect_compiler: bad.json:1: nodes: expected a non-empty array of nodes"
  "missing|missing.json|3|-|-|effect_compiler: missing.json: cannot open the source"
  "over_source|old.efk|1|-|-|old.efk: the output would replace the source; name another OUTPUT"
  "no_source||2|-|-|usage: ./dev compile"
  "three_files|a.json b.efk c.efk|2|-|-|usage: ./dev compile"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args code file magic message <<<"$row"
  # (The sample's crystal.efkefc is the build's own: compiled again in place, never removed.)
  rm -f flame.efk flame.efkefc sub/flame.efk out/named.efk bad.efk missing.efk
  read -ra argv <<<"$args"
  status=0
  LUMENFALL_BUILD="$build" "$root/dev" compile "${argv[@]}" >"$name.out" 2>"$name.err" || status=$?
  [[ "$status" == "$code" ]] || fail "$name: expected exit $code, got $status: $(cat "$name.err")"
  if [[ "$file" != - ]]; then
    [[ "$(head -c 4 "$file" 2>/dev/null)" == "$magic" ]] || fail "$name: $file does not start with $magic"
  fi
  if [[ "$message" != - ]]; then
    contains "$name.out" "$message" || contains "$name.err" "$message" \
      || fail "$name: expected \"$message\", got \"$(cat "$name.out" "$name.err")\""
  fi
  if ((code != 0)); then
    [[ "$(cat old.efk)" == SKFE ]] || fail "$name: old.efk was changed"
    for left in bad.efk missing.efk a.efk b.efk c.efk; do
      [[ ! -e "$left" ]] || fail "$name: a refused compile left $left"
    done
  fi
done
rm -f "$samples/crystal.efk"
finish
