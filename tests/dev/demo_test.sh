#!/usr/bin/env bash
# ./dev demo with arguments: the player's messages reach the caller on the streams
# the player wrote them to, with LF line ends, and the exit code passes through; a
# sample scene named where it lies in examples/scenes/ plays from the build's copy
# beside the compiled samples, so its effects load.
. "$(dirname "$0")/lib.sh"
need_dev_session
cd "$scratch"

# name | player arguments | exit | in standard output | in standard error
cases=(
  "refused_option|--bogus|2|-|lumenfall-player: unknown option --bogus"
  "missing_scene|missing.json|3|-|missing.json"
  "sample_scene|--every 0 --out shown $root/examples/scenes/showcase.json|0|contact sheet: |demo: playing $build/bin/examples/scenes/showcase.json, the build's copy of $root/examples/scenes/showcase.json"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args code out err <<<"$row"
  read -ra argv <<<"$args"
  status=0
  LUMENFALL_BUILD="$build" "$root/dev" demo "${argv[@]}" >"$name.out" 2>"$name.err" || status=$?
  [[ "$status" == "$code" ]] || fail "$name: expected exit $code, got $status: $(cat "$name.err")"
  if [[ "$out" != - ]]; then contains "$name.out" "$out" || fail "$name: expected \"$out\" on standard output"; fi
  contains "$name.err" "$err" || fail "$name: expected \"$err\" on standard error, got \"$(cat "$name.err")\""
  if grep -q "lumenfall-player:" "$name.out"; then fail "$name: the player's messages went to standard output"; fi
  if grep -q $'\r' "$name.out" "$name.err"; then fail "$name: CR in the output"; fi
  if grep -q "lumenfall-player: warning" "$name.err"; then fail "$name: $(grep warning "$name.err")"; fi
done
[[ -f shown/contact-sheet.png ]] || fail "sample_scene: no contact sheet in $scratch/shown"
finish
