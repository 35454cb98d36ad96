#!/bin/sh
# Builds the effect runtime's fuzz targets natively with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs each for a given time.
# Not part of ./dev test; see docs/effect-runtime.md.
#
#   tests/fuzz/run.sh [-t SECONDS] [-j JOBS] [-o DIR] [--build-only] [TARGET...]
#
# Targets: effect (Effect::Create from memory, then play, update, draw, reload;
# mutated field by field by effect_mutator.cpp), effect-plain (the same target
# with libFuzzer's byte mutation only, for comparison) and compiler (the effect
# compiler's Compile) and scene (the scene player's ReadSceneText). Default:
# effect and compiler, 60 s each, one job, in build/fuzz. Each starts from the
# seeds and tests/fuzz/corpus/. Findings go to DIR/artifacts/TARGET/; a run that
# finds one exits with 1. Reproduce one with:
# DIR/TARGET_fuzz DIR/artifacts/TARGET/crash-...
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=60
jobs=1
out=$root/build/fuzz
build_only=0
targets=
while [ $# -gt 0 ]; do
  case $1 in
    -t) seconds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -o) out=$2; shift 2 ;;
    --build-only) build_only=1; shift ;;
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
if [ ! -f /usr/include/nlohmann/json.hpp ]; then
  echo "run.sh: nlohmann/json.hpp not found (Debian: apt-get install nlohmann-json3-dev)" >&2
  exit 1
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

core=$(ls "$root"/platform/effekseer/core/*.cpp)
# The compiler's library part (what its command line calls) and the tools' shared pieces.
compile_lib="$root/tools/effect_compiler/compile.cpp $root/tools/common/json_lines.cpp $root/tools/common/suggest.cpp"
# The player's scene reader, without its Windows file reading (scene_file.cpp).
scene_lib="$root/tools/player/scene.cpp $root/tools/common/text_util.cpp $root/tools/common/json_lines.cpp $root/tools/common/suggest.cpp"
mkdir -p "$out/generated"
version=$(sed -n 's/^project(Lumenfall VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
printf '#pragma once\n#define LUMENFALL_VERSION "%s"\n' "$version" >"$out/generated/lumenfall_version.h"
includes="-I$root/platform/effekseer/include -I$root/platform/effekseer -I$root/tools/effect_compiler -I$root/tools/common -I$out/generated"
scene_includes="-I$root/tools/player -I$root/tools/common -I$root/platform/mmfs2/include"
sanitize="-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"

build() {  # target; skipped when the binary is newer than every source
  name=$(echo "$1" | tr - _)_fuzz
  if [ -x "$out/$name" ] && [ -z "$(find "$root/platform/effekseer" "$root/tests/fuzz" "$root/tools/effect_compiler" \
      "$root/tools/common" "$root/tools/player" -newer "$out/$name" -type f ! -path '*/corpus/*')" ]; then
    return
  fi
  echo "run.sh: building $name" >&2
  case $1 in
    effect) source="$root/tests/fuzz/effect_fuzz.cpp $root/tests/fuzz/effect_mutator.cpp $core" ;;
    effect-plain) source="$root/tests/fuzz/effect_fuzz.cpp $core" ;;
    compiler) source="$root/tests/fuzz/compiler_fuzz.cpp $compile_lib $core" ;;
    scene) source="$root/tests/fuzz/scene_fuzz.cpp $scene_lib" ;;
  esac
  flags=$includes
  [ "$1" = scene ] && flags=$scene_includes
  # shellcheck disable=SC2086
  if ! "$cxx" -std=c++17 -g -O1 -fno-omit-frame-pointer $sanitize $flags -o "$out/$name" $source \
      2>"$out/$name.build.log"; then
    cat "$out/$name.build.log" >&2
    echo "run.sh: building $name failed (libFuzzer's runtime is in libclang-rt-14-dev)" >&2
    exit 1
  fi
}

# The seeds: the sample effects, compiled here by a plain build of the compiler in
# both forms (generated, never committed), and their JSON sources.
# The compiler's warnings (textures not beside the corpus) are no news here.
seed_compile() { "$out/effect_compiler" "$@" 2>"$out/seed.err" || { cat "$out/seed.err" >&2; exit 1; }; }

seed() {
  echo "run.sh: building the seed corpus" >&2
  # shellcheck disable=SC2086
  "$cxx" -std=c++17 -O1 $includes -o "$out/effect_compiler" "$root/tools/effect_compiler/main.cpp" \
    "$root/tools/effect_compiler/file_access.cpp" $compile_lib $core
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

for target in $targets; do build "$target"; done
seed
[ "$build_only" = 1 ] && exit 0

status=0
for target in $targets; do
  mkdir -p "$out/artifacts/$target" "$out/corpus/$target"
  name=$(echo "$target" | tr - _)_fuzz
  # New inputs go to the first folder; the kept corpus is read only.
  kept=$root/tests/fuzz/corpus/${target%-plain}
  [ -d "$kept" ] || kept=
  fork=
  [ "$jobs" -gt 1 ] && fork="-fork=$jobs -ignore_crashes=1"
  echo "run.sh: fuzzing $target for $seconds s (log: $out/$target.log)" >&2
  # -timeout: one input taking this long is a hang (the costliest honest file, 2,000
  # emitters of 255 children each, takes about 5 s here); -rss_limit_mb: a memory
  # blow-up; -max_len: long enough for a file of 256 nodes.
  # shellcheck disable=SC2086
  "$out/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=65536 \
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
