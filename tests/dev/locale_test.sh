#!/usr/bin/env bash
# Non-ASCII file names under wine from a shell with no locale set (LANG, LC_ALL
# unset: the C locale, in which wine would hand the program "C)toile.json" for
# "étoile.json"): the wine wrapper of the tests and ./dev give wine a UTF-8 locale.
. "$(dirname "$0")/lib.sh"
need_dev_session
cd "$scratch"
no_locale=(env -u LANG -u LC_ALL -u LC_CTYPE -u LC_MESSAGES -u LANGUAGE)
printf '%s' '{"nodes": [{"life": 10, "scale": 4}]}' >"étoile ü.json"

# The wrapper: the Windows compiler writes the file by the name it was given.
status=0
"${no_locale[@]}" "$root/tests/wine-run" "$build/bin/effect_compiler.exe" "étoile ü.json" "étoile ü.efk" \
  >wrapper.out 2>&1 || status=$?
((status == 0)) || fail "wrapper: effect_compiler.exe exited $status: $(cat wrapper.out)"
[[ "$(head -c 4 "étoile ü.efk" 2>/dev/null)" == SKFE ]] \
  || fail "wrapper: no \"étoile ü.efk\" was written; the folder holds: $(ls)"

# ./dev: the player is handed the compiled effect's name as it is, and plays it.
rm -f "étoile ü.efk"
status=0
"${no_locale[@]}" LUMENFALL_BUILD="$build" "$root/dev" preview "étoile ü.json" --frames 3 --out "sortie é" \
  >dev.out 2>&1 || status=$?
((status == 0)) || fail "dev: ./dev preview exited $status: $(cat dev.out)"
[[ -f "sortie é/frame-0002.png" ]] || fail "dev: no frames in \"sortie é\"; the folder holds: $(ls)"
contains dev.out "étoile ü.efk" || fail "dev: the player did not name the effect as it is: $(cat dev.out)"
finish
