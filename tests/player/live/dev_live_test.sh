#!/usr/bin/env bash
# ./dev live as a user starts it: with no X display it says what is missing and how
# to get one; an effect source is compiled where ./dev preview puts it and played
# live with its source watched; a sample scene plays from the build's copy with the
# sources of its effects watched in examples/effects/. (What the window shows, and
# the keys, are the player's live test.)
#   dev_live_test.sh <source dir> <build dir> <scratch dir>
. "$1/tests/dev/lib.sh"
need_dev_session
samples="$build/bin/examples/effects"
cd "$scratch"

status=0
"${clean_env[@]}" -u DISPLAY LUMENFALL_BUILD="$scratch/elsewhere" "$root/dev" live "$root/examples/scenes/showcase.json" \
  >nodisplay.out 2>nodisplay.err || status=$?
((status == 1)) || fail "no display: exit $status, not 1"
contains nodisplay.err "there is no X display here (DISPLAY is not set)" || fail "no display: $(cat nodisplay.err)"
contains nodisplay.err "xvfb-run -a ./dev live" || fail "no display: no way to get one is said"

status=0
LUMENFALL_BUILD="$build" "$root/dev" live >usage.out 2>usage.err || status=$?
((status == 2)) && contains usage.err "usage: ./dev live SCENE.json | EFFECT.json" || fail "usage: exit $status: $(cat usage.err)"

# name | ./dev live arguments | in its output once it plays
cases=(
  "source|$root/examples/effects/crystal.json --frames 20|watching 2 files"
  "scene|$root/examples/scenes/showcase.json|watching 11 files"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args said <<<"$row"
  read -ra argv <<<"$args"
  LUMENFALL_BUILD="$build" setsid "$root/dev" live "${argv[@]}" >"$name.out" 2>"$name.err" &
  pid=$!
  wait_for "$name.out" "$said" || fail "$name: it never said \"$said\": $(cat "$name.out" "$name.err")"
  kill -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if grep -q "lumenfall-player: warning" "$name.err"; then fail "$name: $(grep warning "$name.err")"; fi
done
# crystal.json asks for the container form, so it compiles where the build writes it.
contains source.out "dev: compiled $root/examples/effects/crystal.json into $samples/crystal.efkefc" \
  || fail "source: not compiled where ./dev preview compiles it: $(cat source.out)"
# The player names it as a Windows user types it: wine's drive Z: is the Unix root.
contains source.out "playing Z:$(printf '%s' "$samples/crystal.efkefc" | tr / '\\') live" || fail "source: $(cat source.out)"
contains scene.err "demo: playing $build/bin/examples/scenes/showcase.json, the build's copy" \
  || fail "scene: not the build's copy: $(cat scene.err)"
finish
