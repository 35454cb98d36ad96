#!/usr/bin/env bash
# Two ./dev runs on one build folder at once: the second says whom it waits for,
# builds only once the first is done, and both pass. The build tool is the stand-in
# of tests/dev/stubs, whose first build waits at a gate this test opens.
. "$(dirname "$0")/lib.sh"
folder="$scratch/build"
mkfifo "$scratch/entered" "$scratch/gate"
export PATH="$stubs:$PATH" STUB_LOG="$scratch/calls"
: >"$STUB_LOG"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT

"${clean_env[@]}" LUMENFALL_BUILD="$folder" STUB_NAME=first STUB_GATE="$scratch/gate" \
  STUB_ENTERED="$scratch/entered" "$root/dev" build >"$scratch/first.out" 2>"$scratch/first.err" &
first=$!
pids+=("$first")
# The first run is inside its build, holding the folder.
timeout 60 sh -c 'read -r _ <"$1"' sh "$scratch/entered" || { fail "the first run never built"; finish; }

"${clean_env[@]}" LUMENFALL_BUILD="$folder" STUB_NAME=second "$root/dev" build \
  >"$scratch/second.out" 2>"$scratch/second.err" &
second=$!
pids+=("$second")
expected="dev: another ./dev run (pid $first, \`./dev build\`) is using $folder; waiting for it to finish"
wait_for "$scratch/second.err" "waiting for it to finish" || fail "the second run does not say it waits"
grep -qxF -- "$expected" "$scratch/second.err" || fail "expected \"$expected\", got \"$(cat "$scratch/second.err")\""
if contains "$STUB_LOG" "second --build"; then fail "the second run built while the first held the folder"; fi

echo open >"$scratch/gate"
status=0; wait "$first" || status=$?
((status == 0)) || fail "the first run failed (exit $status): $(cat "$scratch/first.err")"
status=0; wait "$second" || status=$?
((status == 0)) || fail "the second run failed (exit $status): $(cat "$scratch/second.err")"
builds="$(grep -- "--build" "$STUB_LOG" | cut -d' ' -f1 | tr '\n' ' ')"
[[ "$builds" == "first second " ]] || fail "expected the first run's build, then the second's; got: $builds"
if contains "$scratch/first.err" "waiting"; then fail "the first run waited: $(cat "$scratch/first.err")"; fi
finish
