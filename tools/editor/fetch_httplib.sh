#!/usr/bin/env bash
# Puts cpp-httplib's single header (and its licence) into DEST for the Windows
# build of the editor. Debian's libcpp-httplib-dev splits the library into a
# header of declarations and a Linux shared library, so it cannot serve a mingw
# build; Debian's source package of the same version holds the whole header-only
# form, with Debian's security patches applied by `apt-get source`. It is fetched
# with apt's own client from the Debian archive the machine already uses, into a
# private apt state (the system's lists and sources are left as they are).
#   fetch_httplib.sh DEST
set -euo pipefail
dest="$1"
[[ -f "$dest/httplib.h" ]] && exit 0
version="$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null || true)"
[[ -n "$version" ]] || { echo "fetch_httplib: libcpp-httplib-dev is not installed (./dev installs it)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
# The deb-src twins of the system's own Debian sources.
list="$work/sources.list"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [[ -f "$file" ]] || continue
  case "$file" in
    *.sources)
      awk 'BEGIN{RS="";FS="\n"} {uri="";suites="";comp="";key="";
             for(i=1;i<=NF;i++){ if($i~/^URIs:/){sub(/^URIs:[ \t]*/,"",$i);uri=$i}
               if($i~/^Suites:/){sub(/^Suites:[ \t]*/,"",$i);suites=$i}
               if($i~/^Components:/){sub(/^Components:[ \t]*/,"",$i);comp=$i}
               if($i~/^Signed-By:/){sub(/^Signed-By:[ \t]*/,"",$i);key=$i} }
             if(uri ~ /debian/){ n=split(suites,s," "); for(j=1;j<=n;j++)
               printf "deb-src %s%s %s %s\n", (key!=""?"[signed-by=" key "] ":""), uri, s[j], comp } }' "$file" >>"$list" ;;
    *) sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$file" >>"$list" ;;
  esac
done
[[ -s "$list" ]] || { echo "fetch_httplib: no Debian archive among apt's sources" >&2; exit 1; }
apt_private=(-o "Dir::Etc::SourceList=$list" -o Dir::Etc::SourceParts=/nonexistent -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")
echo "fetch_httplib: fetching Debian's source of cpp-httplib $version (the header-only form, for the Windows build)" >&2
apt-get -qq "${apt_private[@]}" update >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; echo "fetch_httplib: apt-get update of the source lists failed" >&2; exit 1; }
(cd "$work/src" && apt-get -qq "${apt_private[@]}" source "cpp-httplib=$version" >>"$work/apt.log" 2>&1) \
  || { cat "$work/apt.log" >&2; echo "fetch_httplib: apt-get source cpp-httplib=$version failed" >&2; exit 1; }
header="$(find "$work/src" -mindepth 2 -maxdepth 2 -name httplib.h | head -n 1)"
[[ -n "$header" ]] || { echo "fetch_httplib: no httplib.h in the source package" >&2; exit 1; }
mkdir -p "$dest"
cp "$(dirname "$header")/LICENSE" "$dest/LICENSE.cpp-httplib"
cp "$header" "$dest/httplib.h.part"
mv "$dest/httplib.h.part" "$dest/httplib.h"
