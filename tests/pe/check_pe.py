#!/usr/bin/python3
"""Checks the exports and resources of a built Lumenfall.mfx against the lists the
host relies on. Every difference is reported; the exit code is 1 if there is any.

    check_pe.py Lumenfall.mfx
"""
import struct
import sys

try:
    import pefile
except ImportError:
    sys.exit("check_pe: python3-pefile is missing (apt-get install python3-pefile)")

EXPORTS = {
    2: "GetInfos", 6: "LoadObject", 7: "UnloadObject", 8: "PutObject", 14: "CreateObject",
    16: "GetHelpFileName", 18: "EditObject", 19: "GetObjectRect", 21: "IsTransparent",
    22: "PrepareToWriteObject", 23: "UpdateFileNames", 25: "Initialize", 26: "Free",
    30: "UsesFile", 31: "CreateFromFile", 32: "DuplicateObject", 36: "GetObjInfos",
    37: "GetTextCaps", 38: "GetTextAlignment", 39: "SetTextAlignment", 40: "GetTextFont",
    41: "SetTextFont", 42: "GetTextClr", 43: "SetTextClr", 44: "GetDependencies",
    45: "GetFilters", 50: "CreateRunObject", 51: "DestroyRunObject", 52: "HandleRunObject",
    53: "DisplayRunObject", 57: "PauseRunObject", 58: "ContinueRunObject",
    59: "GetRunObjectInfos", 60: "GetConditionMenu", 61: "GetActionMenu",
    62: "GetExpressionMenu", 63: "GetConditionCodeFromMenu", 64: "GetActionCodeFromMenu",
    65: "GetExpressionCodeFromMenu", 66: "GetConditionString", 67: "GetActionString",
    68: "GetExpressionString", 69: "InitParameter", 70: "EditParameter",
    71: "GetParameterString", 72: "GetConditionTitle", 73: "GetActionTitle",
    74: "GetExpressionTitle", 75: "GetConditionInfos", 76: "GetActionInfos",
    77: "GetExpressionInfos", 78: "UpdateEditStructure", 80: "GetRunObjectDataSize",
    85: "StartApp", 86: "EndApp", 87: "StartFrame", 88: "EndFrame", 89: "GetExpressionParam",
    100: "GetProperties", 101: "ReleaseProperties", 102: "GetPropValue", 103: "SetPropValue",
    104: "IsPropEnabled", 105: "GetPropCheck", 106: "SetPropCheck", 107: "GetPropCreateParam",
    108: "ReleasePropCreateParam", 109: "EditProp", 110: "GetDebugTree", 111: "GetDebugItem",
    112: "EditDebugItem", 113: "SaveRunObject", 114: "LoadRunObject",
}

MAKER = "Lumenfall contributors"
COPYRIGHT = "Copyright (C) 2026 Lumenfall contributors"

STRINGS = {
    1: "MF2", 2: "Lumenfall Extension", 128: "Lumenfall Extension", 129: MAKER,
    130: COPYRIGHT, 131: "Build[20221119]", 132: "https://lumenfall.example.org",
    400: "Max Sprite Number", 402: "BackDrop", 403: "Target to sleep",
    5000: "LoadEffectPool[%0] %1", 5001: "PlayEffect[%0] ( %1 , %2 )",
    5002: "SetLocation{%0}( %1 , %2 )", 5003: "SetRotation{%0}( %1 , %2 , %3 )",
    5004: "SetScale{%0}( %1 , %2 , %3 )", 5005: "SetSpeed{%0}( %1 )",
    5006: "SetPaused{%0}( %1 )", 5007: "SetShown{%0}( %1 )", 5008: "SetAllColor{%0}( %1 )",
    5009: "StopEffect{%0}( %1 )",
    5501: "effect pool id", 5502: "filename", 5503: "effect pool id", 5504: "x", 5505: "y",
    5506: "effect handle", 5507: "x", 5508: "y", 5509: "effect handle", 5510: "x 0~360",
    5511: "y 0~360", 5512: "z 0~360", 5513: "effect handle", 5514: "x", 5515: "y", 5516: "z",
    5517: "effect handle", 5518: "speed", 5519: "effect handle", 5520: "bool",
    5521: "effect handle", 5522: "bool", 5523: "effect handle", 5524: "color",
    5525: "effect handle",
    7000: "getLastPlayHandle(", 7001: "getRestInstancesCount(",
}

SEP = ("separator",)
MENUS = {
    20000: [("popup", "", [
        SEP, ("item", 25000, "LoadEffectPool (global)"), ("item", 25001, "PlayEffect"), SEP,
        ("popup", "Manage Effect", [
            ("item", 25002, "SetLocation"), ("item", 25003, "SetRotation"),
            ("item", 25004, "SetScale"), ("item", 25005, "SetSpeed"),
            ("item", 25006, "SetPaused"), ("item", 25007, "SetShown"),
            ("item", 25009, "StopEffect")]),
        SEP])],
    20002: [("popup", "", [SEP, ("item", 27000, "getLastPlayHandle"), SEP, SEP])],
}

VERSION_STRINGS = {
    "Comments": "", "CompanyName": MAKER, "FileDescription": "Lumenfall Object",
    "FileVersion": "0.00", "InternalName": " Lumenfall", "LegalCopyright": COPYRIGHT,
    "LegalTrademarks": "", "OriginalFilename": "Lumenfall.mfx", "PrivateBuild": "",
    "ProductName": "", "ProductVersion": "0, 0, 0, 0", "SpecialBuild": "00000001",
}
VERSION_FIXED = {
    "FileVersionMS": 0x00010000, "FileVersionLS": 0, "ProductVersionMS": 0x00010000,
    "ProductVersionLS": 0, "FileFlagsMask": 0, "FileFlags": 0x20, "FileOS": 0x00010001,
    "FileType": 1, "FileSubtype": 0,
}

RT_BITMAP, RT_MENU, RT_STRING, RT_RCDATA, RT_VERSION = 2, 4, 6, 10, 16
LANGUAGE = 1033

problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)
    return condition


def check_exports(pe):
    if not expect(hasattr(pe, "DIRECTORY_ENTRY_EXPORT"), "no export table"):
        return
    directory = pe.DIRECTORY_ENTRY_EXPORT.struct
    expect(directory.Base == 2, f"export ordinal base {directory.Base}, expected 2")
    expect(directory.NumberOfFunctions == 113,
           f"{directory.NumberOfFunctions} export slots, expected 113 (ordinals 2 to 114)")
    addresses = [pe.get_dword_at_rva(directory.AddressOfFunctions + 4 * i)
                 for i in range(directory.NumberOfFunctions)]
    for index, address in enumerate(addresses):
        ordinal = directory.Base + index
        if ordinal in EXPORTS:
            expect(address != 0, f"ordinal {ordinal} ({EXPORTS[ordinal]}) is empty")
        else:
            expect(address == 0, f"ordinal {ordinal} should be empty")
    names = {}
    for i in range(directory.NumberOfNames):
        name_rva = pe.get_dword_at_rva(directory.AddressOfNames + 4 * i)
        index = pe.get_word_at_rva(directory.AddressOfNameOrdinals + 2 * i)
        names[pe.get_string_at_rva(name_rva).decode("ascii")] = directory.Base + index
    expected = {name: ordinal for ordinal, name in EXPORTS.items()}
    for name, ordinal in sorted(names.items()):
        if name not in expected:
            problems.append(f"unexpected export {name} at ordinal {ordinal}")
        elif ordinal != expected[name]:
            problems.append(f"export {name} at ordinal {ordinal}, expected {expected[name]}")
    for name in sorted(set(expected) - set(names)):
        problems.append(f"export {name} missing (ordinal {expected[name]})")


def resource_tree(pe):
    """{type id: {resource id: {language: bytes}}}"""
    tree = {}
    if not expect(hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"), "no resources"):
        return tree
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        kind_key = kind.id if kind.id is not None else str(kind.name)
        for resource in kind.directory.entries:
            res_key = resource.id if resource.id is not None else str(resource.name)
            for language in resource.directory.entries:
                data = language.data.struct
                blob = pe.get_data(data.OffsetToData, data.Size)
                tree.setdefault(kind_key, {}).setdefault(res_key, {})[language.id] = blob
    return tree


def only_language(kind_name, resources):
    """The 1033 data of each resource; reports any other language."""
    out = {}
    for res_id, languages in resources.items():
        for language in languages:
            expect(language == LANGUAGE,
                   f"{kind_name} {res_id} in language {language}, expected {LANGUAGE}")
        if LANGUAGE in languages:
            out[res_id] = languages[LANGUAGE]
    return out


def check_strings(blocks):
    found = {}
    for block, blob in blocks.items():
        at = 0
        for i in range(16):
            if at + 2 > len(blob):
                problems.append(f"string block {block} is cut short")
                break
            (length,) = struct.unpack_from("<H", blob, at)
            text = blob[at + 2: at + 2 + 2 * length].decode("utf-16-le")
            at += 2 + 2 * length
            if length:
                found[(block - 1) * 16 + i] = text
    for sid in sorted(set(found) | set(STRINGS)):
        if sid not in STRINGS:
            problems.append(f"unexpected string {sid}: {found[sid]!r}")
        elif sid not in found:
            problems.append(f"string {sid} missing (expected {STRINGS[sid]!r})")
        elif found[sid] != STRINGS[sid]:
            problems.append(f"string {sid} is {found[sid]!r}, expected {STRINGS[sid]!r}")


MF_POPUP, MF_END = 0x10, 0x80


def parse_menu_items(blob, at):
    items = []
    while True:
        (flags,) = struct.unpack_from("<H", blob, at)
        at += 2
        item_id = None
        if not flags & MF_POPUP:
            (item_id,) = struct.unpack_from("<H", blob, at)
            at += 2
        end = blob.index(b"\0\0", at)
        while (end - at) % 2:
            end = blob.index(b"\0\0", end + 1)
        text = blob[at:end].decode("utf-16-le")
        at = end + 2
        state = flags & ~(MF_POPUP | MF_END)
        if flags & MF_POPUP:
            children, at = parse_menu_items(blob, at)
            items.append(("popup", text, children))
        elif item_id == 0 and text == "":
            items.append(SEP)
        else:
            items.append(("item", item_id, text))
        if state & ~0x800:  # only the separator flag may stand beside an item
            problems.append(f"menu item {text!r} has state flags {state:#x}")
        if flags & MF_END:
            return items, at


def check_menus(menus):
    expect(set(menus) == set(MENUS), f"menus {sorted(menus)}, expected {sorted(MENUS)}")
    for menu_id, expected in MENUS.items():
        if menu_id not in menus:
            continue
        blob = menus[menu_id]
        version, header = struct.unpack_from("<HH", blob, 0)
        if not expect(version == 0, f"menu {menu_id} is not a plain menu template"):
            continue
        items, _ = parse_menu_items(blob, 4 + header)
        expect(items == expected, f"menu {menu_id} is {items}, expected {expected}")


def check_bitmaps(bitmaps):
    expect(set(bitmaps) == {400, 401}, f"bitmaps {sorted(bitmaps)}, expected [400, 401]")
    if 400 in bitmaps and 401 in bitmaps:
        expect(bitmaps[400] == bitmaps[401], "bitmaps 400 and 401 differ")
    for bitmap_id, blob in sorted(bitmaps.items()):
        size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", blob, 0)
        where = f"bitmap {bitmap_id}"
        expect(size >= 40, f"{where}: header of {size} bytes")
        expect((width, abs(height)) == (32, 32), f"{where} is {width} x {height}, expected 32 x 32")
        expect(planes == 1, f"{where}: {planes} planes")
        expect(bits == 32, f"{where}: {bits} bits a pixel, expected 32")
        expect(compression in (0, 3), f"{where}: compression {compression}")
        pixels = blob[size + (12 if compression == 3 and size == 40 else 0):]
        if not expect(len(pixels) >= 32 * 32 * 4, f"{where}: {len(pixels)} pixel bytes"):
            continue
        alpha = [pixels[4 * i + 3] for i in range(32 * 32)]
        corner = [alpha[0], alpha[31], alpha[31 * 32], alpha[32 * 32 - 1]]
        expect(corner == [0, 0, 0, 0], f"{where}: corners not transparent ({corner})")
        expect(sum(1 for a in alpha if a == 255) > 400, f"{where}: too few opaque pixels")
        expect(sum(1 for a in alpha if a == 0) > 100, f"{where}: too few transparent pixels")
        b, g, r = pixels[4 * (16 * 32 + 16): 4 * (16 * 32 + 16) + 3]
        expect(g > r and b > r and g > 150 and b > 150,
               f"{where}: centre ({r}, {g}, {b}) is not light cyan")


def check_data(data):
    expect(set(data) == {200}, f"data resources {sorted(data)}, expected [200]")
    if 200 in data:
        expect(data[200] == bytes([0x16, 0x25, 0x08, 0x59]),
               f"data 200 is {data[200].hex(' ')}, expected 16 25 08 59")


def check_version(pe, versions):
    expect(set(versions) == {1}, f"version resources {sorted(versions)}, expected [1]")
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    if not expect(fixed is not None, "no fixed version information"):
        return
    for key, value in VERSION_FIXED.items():
        got = getattr(fixed, key)
        expect(got == value, f"version {key} is {got:#x}, expected {value:#x}")
    tables = {}
    translations = []
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                tables[table.LangID.decode()] = {
                    k.decode(): v.decode() for k, v in table.entries.items()}
            for var in getattr(entry, "Var", []):
                translations.append(var.entry)
    expect(list(tables) == ["040904e4"], f"version string blocks {list(tables)}")
    strings = tables.get("040904e4", {})
    for key in sorted(set(strings) | set(VERSION_STRINGS)):
        if key not in VERSION_STRINGS:
            problems.append(f"unexpected version key {key}: {strings[key]!r}")
        elif key not in strings:
            problems.append(f"version key {key} missing")
        elif strings[key] != VERSION_STRINGS[key]:
            problems.append(
                f"version {key} is {strings[key]!r}, expected {VERSION_STRINGS[key]!r}")
    expect(translations == [{b"Translation": "0x0409 0x04e4"}],
           f"version translations {translations}")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_pe.py Lumenfall.mfx")
    try:
        pe = pefile.PE(sys.argv[1])
    except (OSError, pefile.PEFormatError) as error:
        sys.exit(f"check_pe: cannot read {sys.argv[1]}: {error}")
    expect(pe.FILE_HEADER.Machine == 0x14C, "not a 32-bit x86 image")
    expect(pe.FILE_HEADER.Characteristics & 0x2000, "not a DLL")
    check_exports(pe)
    tree = resource_tree(pe)
    kinds = {RT_BITMAP, RT_MENU, RT_STRING, RT_RCDATA, RT_VERSION}
    for kind in sorted(set(tree) - kinds, key=str):
        problems.append(f"unexpected resource type {kind}")
    check_strings(only_language("string block", tree.get(RT_STRING, {})))
    check_menus(only_language("menu", tree.get(RT_MENU, {})))
    check_bitmaps(only_language("bitmap", tree.get(RT_BITMAP, {})))
    check_data(only_language("data", tree.get(RT_RCDATA, {})))
    check_version(pe, only_language("version", tree.get(RT_VERSION, {})))
    for problem in problems:
        print("FAIL:", problem)
    print(f"check_pe: {len(problems)} differences" if problems else "check_pe: all as listed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
