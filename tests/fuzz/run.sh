#!/bin/sh
# Builds the fuzz targets natively with clang (libFuzzer with its coverage guidance,
# AddressSanitizer, UndefinedBehaviorSanitizer) from tests/fuzz/native/, the CMake
# project whose build ./dev test replays the kept corpus with, and fuzzes each for a
# given time. ./dev test runs it for a second on every target
# (FuzzScript.BuildsAndFuzzesEachTarget); see docs/reliability.md.
#
#   tests/fuzz/run.sh [-t SECONDS] [-j JOBS] [-o DIR] [-b BUILD] [--build-only] [--seeds-only]
#                     [TARGET...]
#
# Targets: effect (Effect::Create from memory, then play, update, draw, reload;
# mutated field by field by effect_mutator.cpp), effect-plain (the same target
# with libFuzzer's byte mutation only, for comparison) and compiler (the effect
# compiler's Compile) and scene (the scene player's ReadSceneText). Default:
# effect and compiler, 60 s each, one job, in build/fuzz, the targets built in
# DIR/native (or BUILD). Each starts from the seeds, DIR/corpus/TARGET/ and the kept
# corpus tests/fuzz/corpus/ (not with --seeds-only).
# Findings go to DIR/artifacts/TARGET/; a run that finds one exits with 1.
# Reproduce one with: BUILD/bin/TARGET_fuzz DIR/artifacts/TARGET/crash-...
# (TARGET_fuzz with '_' for '-': effect_plain_fuzz).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=60
jobs=1
out=$root/build/fuzz
build=
build_only=0
seeds_only=0
targets=
while [ $# -gt 0 ]; do
  case $1 in
    -t|-j|-o|-b) [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; } ;;
  esac
  case $1 in
    -t) seconds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -o) out=$2; shift 2 ;;
    -b) build=$2; shift 2 ;;
    --build-only) build_only=1; shift ;;
    --seeds-only) seeds_only=1; shift ;;
    effect|effect-plain|compiler|scene) targets="$targets $1"; shift ;;
    *) echo "run.sh: unknown argument $1 (targets: effect, effect-plain, compiler, scene)" >&2; exit 2 ;;
  esac
done
[ -n "$targets" ] || targets="effect compiler"
case $seconds in ''|*[!0-9]*) echo "run.sh: -t needs whole seconds, got $seconds" >&2; exit 2 ;; esac
case $jobs in ''|*[!0-9]*|0) echo "run.sh: -j needs a positive count, got $jobs" >&2; exit 2 ;; esac

cxx=${CXX:-clang++}
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "run.sh: $cxx not found; install clang (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi
if ! command -v cmake >/dev/null 2>&1; then
  echo "run.sh: cmake not found (Debian: apt-get install cmake)" >&2
  exit 1
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The targets and the seed compiler, from the CMake project the replay in ./dev test
# builds too (tests/fuzz/native/), into BUILD/bin/. Once built, a build only checks
# that nothing changed.
[ -n "$build" ] || build=$out/native
mkdir -p "$build"
build=$(cd "$build" && pwd)
bin=$build/bin
version=$(sed -n 's/^project(Lumenfall VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
echo "run.sh: building the fuzz targets in $build (log: $out/build.log)" >&2
if ! { cmake -S "$root/tests/fuzz/native" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DLUMENFALL_ROOT="$root" \
         -DLUMENFALL_VERSION="$version" -DLUMENFALL_FUZZ_COVERAGE=ON &&
       cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"; } >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "run.sh: building the fuzz targets failed (full log: $out/build.log; libFuzzer's runtime is in libclang-rt-14-dev, nlohmann/json.hpp in nlohmann-json3-dev)" >&2
  exit 1
fi

# The seeds: the sample effects, compiled here by the compiler of that build in both
# forms (generated, never committed), and their JSON sources.
# The compiler's warnings (textures not beside the corpus) are no news here.
seed_compile() { "$bin/effect_compiler" "$@" 2>"$out/seed.err" || { cat "$out/seed.err" >&2; exit 1; }; }

seed() {
  echo "run.sh: building the seed corpus" >&2
  mkdir -p "$out/corpus/effect" "$out/corpus/effect-plain" "$out/corpus/compiler" "$out/corpus/scene"
  # The sample scenes; the player's test scenes are in the kept corpus (seed-*).
  cp "$root"/examples/scenes/*.json "$out/corpus/scene/"
  for source in "$root"/examples/effects/*.json; do
    name=$(basename "$source" .json)
    seed_compile --bare "$source" "$out/corpus/effect/$name.efk"
    seed_compile --container "$source" "$out/corpus/effect/$name.efkefc"
    cp "$source" "$out/corpus/compiler/"
  done
  # The largest trees a file holds: 255 children of one emitter, a chain of 256.
  awk 'BEGIN { printf "{\"nodes\": [{\"spawn\": {\"count\": \"infinite\", \"interval\": 0.5}, \"life\": 20, \"children\": [";
               for (i = 0; i < 255; i++) printf "%s{\"spawn\": {\"count\": %d}, \"life\": 3, \"velocity\": [%d, 1, 0]}", i ? "," : "", i % 3, i % 7;
               print "]}]}" }' >"$out/wide.json"
  awk 'BEGIN { s = ""; e = "}";
               for (i = 0; i < 256; i++) { s = s "{\"spawn\": {\"count\": 2, \"interval\": 3}, \"life\": 9, \"spin\": [0, 0, 5]" (i < 255 ? ", \"children\": [" : ""); if (i) e = e "]}" }
               print "{\"nodes\": [" s e "]}" }' >"$out/deep.json"
  for tree in wide deep; do
    seed_compile --bare "$out/$tree.json" "$out/corpus/effect/$tree.efk"
    seed_compile --container "$out/$tree.json" "$out/corpus/effect/$tree.efkefc"
  done
  # The plain target starts from the same seeds.
  cp "$out/corpus/effect/"*.efk* "$out/corpus/effect-plain/"
  printf '"SKFE"\n"EFKE"\n"BODY"\n"\\x01\\x00\\x00\\x00"\n"\\xff\\xff\\xff\\xff"\n"\\x00\\x00\\x80\\x7f"\n' \
    >"$out/effect.dict"
  for word in nodes version container comment name render blend texture model spawn count interval delay \
              life position velocity acceleration rotation spin scale birth death color ring inner segments \
              strip_width children value random infinite none sprite ribbon ring track alpha add sub mul; do
    printf '"\\"%s\\""\n' "$word"
  done >"$out/compiler.dict"
  for word in comment frame frames frameRate width height background layers name coefficient objects layer \
              maxSprites ink inkParameter blit events action params expression store object scroll frameSize \
              destroy nextGeneration deviceLoss copy semiTransparent additive subtractive multiply invert \
              LoadEffectPool PlayEffect getLastPlayHandle '$h'; do
    printf '"\\"%s\\""\n' "$word"
  done >"$out/scene.dict"
  printf '"//"\n"/*"\n"*/"\n"#"\n"1e39"\n"8192"\n"4096"\n"100000"\n"4294967295"\n"-2147483648"\n' >>"$out/scene.dict"
  cp "$out/effect.dict" "$out/effect-plain.dict"
}

seed
[ "$build_only" = 1 ] && exit 0

status=0
for target in $targets; do
  mkdir -p "$out/artifacts/$target" "$out/corpus/$target"
  name=$(echo "$target" | tr - _)_fuzz
  # New inputs go to the first folder; the kept corpus is read only.
  kept=$root/tests/fuzz/corpus/${target%-plain}
  [ -d "$kept" ] && [ "$seeds_only" = 0 ] || kept=
  fork=
  [ "$jobs" -gt 1 ] && fork="-fork=$jobs -ignore_crashes=1"
  echo "run.sh: fuzzing $target for $seconds s (log: $out/$target.log)" >&2
  # -timeout: one input taking this long is a hang (the costliest honest file, 2,000
  # emitters of 255 children each, takes about 5 s here); -rss_limit_mb: a memory
  # blow-up; -max_len: long enough for a file of 256 nodes.
  # shellcheck disable=SC2086
  "$bin/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$out/$target.dict" -artifact_prefix="$out/artifacts/$target/" $fork \
    "$out/corpus/$target" $kept >"$out/$target.log" 2>&1 || true
  grep -E '^(Done|#[0-9]+:|INFO: exiting|==[0-9]+==ERROR|SUMMARY)' "$out/$target.log" | tail -n 2 >&2
  found=$(ls "$out/artifacts/$target" | wc -l)
  if [ "$found" -gt 0 ]; then
    echo "run.sh: $target: $found finding(s) in $out/artifacts/$target/" >&2
    status=1
  fi
done
exit $status
