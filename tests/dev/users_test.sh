#!/usr/bin/env bash
# ./dev run by several users on one checkout: a build folder holding another user's
# files is left alone for build-<user> beside it, with a note, or the run stops and
# names LUMENFALL_BUILD; LUMENFALL_BUILD is obeyed; a wine prefix of another user is
# not used. Folders of another user need root: as root, runs go as `nobody` (and as
# root against nobody's folders). The build tool and xvfb-run are the stand-ins of
# tests/dev/stubs: nothing is built.
. "$(dirname "$0")/lib.sh"
if [[ "$(id -u)" != 0 ]]; then
  echo "skipped: making folders of another user needs root"
  exit 77
fi
other=nobody
as_other=(setpriv --reuid="$(id -u $other)" --regid="$(id -g $other)" --clear-groups)
# The other user's folders are made outside the build folder, which must hold only
# its user's files (./dev would leave it otherwise), and go at the end.
work="$(mktemp -d "${TMPDIR:-/tmp}/lumenfall-users.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
if ! "${as_other[@]}" test -x "$root/dev" -a -x "$work"; then
  echo "skipped: $other cannot reach $root/dev or $work"
  exit 77
fi

# name | runs as | folders to make (folder:owner, in order) | LUMENFALL_BUILD | command |
#   exit | in its messages | in the stand-ins' log ({c} is the case's folder)
cases=(
  "fresh|nobody|checkout:nobody|-|build|0|-|-B {c}/checkout/build -D"
  "root_build|nobody|checkout:nobody checkout/build:root|-|build|0|{c}/checkout/build belongs to root, not nobody; building in {c}/checkout/build-nobody instead|-B {c}/checkout/build-nobody -D"
  "root_file_inside|nobody|checkout:nobody checkout/build:nobody checkout/build/build.log:root|-|build|0|{c}/checkout/build holds files of root that nobody cannot replace, such as {c}/checkout/build/build.log; building in {c}/checkout/build-nobody instead|-B {c}/checkout/build-nobody -D"
  "user_build_as_root|root|checkout:root checkout/build:nobody|-|build|0|{c}/checkout/build belongs to nobody, not root; building in {c}/checkout/build-root instead|-B {c}/checkout/build-root -D"
  "no_folder_of_ones_own|nobody|checkout:root checkout/build:root|-|build|1|{c}/checkout/build belongs to root, not nobody, and nobody cannot build in {c}/checkout/build-nobody either; set LUMENFALL_BUILD to a folder of yours|-"
  "explicit_obeyed|nobody|checkout:nobody checkout/build:root mine:nobody|{c}/mine|build|0|-|-B {c}/mine -D"
  "explicit_not_writable|nobody|checkout:nobody theirs:root|{c}/theirs|build|1|LUMENFALL_BUILD={c}/theirs: nobody cannot create or write the folder {c}/theirs; name a folder of yours|-"
  "root_prefix|nobody|checkout:nobody mine:nobody mine/wine:root|{c}/mine|test|0|{c}/mine/wine belongs to root and wine refuses a prefix of another user; using {c}/mine/wine-nobody|prefix {c}/mine/wine-nobody"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name user folders explicit command code message call <<<"$row"
  c="$work/$name"
  mkdir -p "$c"
  chmod 755 "$c"
  for entry in $folders; do
    path="$c/${entry%:*}"
    if [[ "$path" == *.log ]]; then : >"$path"; else mkdir -p "$path"; fi
    chown "${entry##*:}:" "$path"
    chmod 755 "$path"
  done
  ln -s "$root/dev" "$c/checkout/dev"
  ln -s "$root/package.json" "$c/checkout/package.json"
  ln -s "$root/package-lock.json" "$c/checkout/package-lock.json"
  : >"$c/calls"
  chmod 666 "$c/calls"
  run=()
  [[ "$user" == root ]] || run=("${as_other[@]}")
  settings=(PATH="$stubs:$PATH" STUB_LOG="$c/calls" HOME="$c")
  [[ "$explicit" == - ]] || settings+=(LUMENFALL_BUILD="${explicit//\{c\}/$c}")
  status=0
  (cd "$c" && "${clean_env[@]}" "${settings[@]}" "${run[@]}" "$c/checkout/dev" "$command" \
     >"$c.out" 2>"$c.err") || status=$?
  message="${message//\{c\}/$c}"
  call="${call//\{c\}/$c}"
  [[ "$status" == "$code" ]] || fail "$name: expected exit $code, got $status: $(cat "$c.err")"
  if [[ "$message" != - ]]; then
    contains "$c.err" "$message" || fail "$name: expected \"$message\", got \"$(cat "$c.err")\""
  elif [[ -s "$c.err" ]]; then
    fail "$name: expected no note, got \"$(cat "$c.err")\""
  fi
  if [[ "$call" != - ]]; then
    contains "$c/calls" "$call" || fail "$name: expected a call with \"$call\", got \"$(cat "$c/calls")\""
  elif [[ -s "$c/calls" ]]; then
    fail "$name: expected no build, got \"$(cat "$c/calls")\""
  fi
  # What a run makes is its user's.
  foreign="$(find "$c" -mindepth 1 -newer "$c/calls" ! -user "$user" -print -quit)"
  [[ -z "$foreign" ]] || fail "$name: $foreign was made, but not by $user"
done
finish
