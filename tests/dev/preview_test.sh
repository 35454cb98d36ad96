#!/usr/bin/env bash
# ./dev preview: compiles one effect where its textures are and plays it alone
# (the player's --effect mode), writing frames and a contact sheet into
# player-out/<name> of the caller's folder or where --out says; a refused source
# plays nothing.
. "$(dirname "$0")/lib.sh"
need_dev_session
samples="$build/bin/examples/effects"
cd "$scratch"
LUMENFALL_BUILD="$build" "$root/dev" demo --help >help.out 2>&1 || true
if ! contains help.out "--effect"; then
  echo "skipped: this player has no --effect mode to preview with"
  exit 77
fi
mkdir mine
cp "$root/examples/effects/sparks.json" mine/
mkdir mine/textures
cp "$samples/textures/spark.png" mine/textures/
printf '%s' '{"nodes": [{"life": 0}]}' >bad.json

# True when one of the PNG frames shows more than the background colour (its first pixel's).
drawn() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
def pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = {2: 3, 6: 4}[colour]
    raw, stride, rows, previous = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            p = a + b - c
            pred = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
            line[i] = (line[i] + [0, a, b, (a + b) // 2, pred][kind]) & 255
        rows.append(bytes(line))
        previous = line
    return rows, channels
def shows(path):
    rows, channels = pixels(path)
    background = rows[0][:3]
    return any(row[i:i + 3] != background for row in rows for i in range(0, len(row), channels))
if not any(shows(path) for path in sys.argv[1:]):
    sys.exit("only the background in " + " ".join(sys.argv[1:]))
PY
}

# name | preview arguments | exit | compiled file | output folder | in the messages
cases=(
  "sample|$root/examples/effects/fire.json --frames 12|0|$samples/fire.efk|player-out/fire|dev: compiled $root/examples/effects/fire.json into $samples/fire.efk"
  "own_effect|mine/sparks.json --frames 12 --out shots|0|mine/sparks.efk|shots|dev: compiled mine/sparks.json into mine/sparks.efk"
  "refused|bad.json|1|-|player-out/bad|effect_compiler: bad.json:1: nodes[0].life: expected a number > 0, got 0"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args code compiled folder message <<<"$row"
  read -ra argv <<<"$args"
  status=0
  LUMENFALL_BUILD="$build" "$root/dev" preview "${argv[@]}" >"$name.out" 2>"$name.err" || status=$?
  [[ "$status" == "$code" ]] || fail "$name: expected exit $code, got $status: $(cat "$name.err")"
  contains "$name.out" "$message" || contains "$name.err" "$message" \
    || fail "$name: expected \"$message\", got \"$(cat "$name.out" "$name.err")\""
  if ((code != 0)); then
    [[ ! -e "$folder" ]] || fail "$name: a refused effect was played into $folder"
    continue
  fi
  [[ -f "$compiled" ]] || fail "$name: $compiled was not written"
  frames=("$folder"/frame-*.png)
  [[ -f "${frames[0]}" && -f "$folder/contact-sheet.png" ]] || { fail "$name: no frames and contact sheet in $folder"; continue; }
  drawn "${frames[@]}" || fail "$name: the effect does not show in $folder"
done
rm -f "$samples/fire.efk"
finish
