#!/usr/bin/env bash
# The stored sample sources compiled by today's compiler, in the form and folder the
# build uses (--strict-paths, textures and models beside the output), must give the
# stored compiled files byte for byte: a plain effect compiles exactly as before.
#   compile_test.sh <fixtures dir> <effect_compiler> <scratch dir>
set -euo pipefail
fixtures="$1"
compiler="$2"
scratch="$3"
failures=0

rm -rf "$scratch"
mkdir -p "$scratch"
cp -r "$fixtures/effects/textures" "$fixtures/effects/models" "$scratch/"

for source in "$fixtures"/sources/*.json; do
  name="$(basename "$source" .json)"
  stored=("$fixtures/effects/$name".efk*)
  if [[ ! -e "${stored[0]}" ]]; then
    echo "FAIL: $name: no stored $name.efk or $name.efkefc in $fixtures/effects"
    failures=$((failures + 1))
    continue
  fi
  file="$(basename "${stored[0]}")"
  form=--bare
  [[ "$file" == *.efkefc ]] && form=--container
  if ! "$compiler" "$form" --strict-paths "$source" "$scratch/$file"; then
    echo "FAIL: $name: the compiler refused the stored source $source (above)"
    failures=$((failures + 1))
  elif ! difference="$(cmp -- "${stored[0]}" "$scratch/$file" 2>&1)"; then
    echo "FAIL: $name: $source compiles to $scratch/$file ($(stat -c %s "$scratch/$file") bytes), which is not" \
      "the stored ${stored[0]} ($(stat -c %s "${stored[0]}") bytes): $difference"
    failures=$((failures + 1))
  fi
done

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
