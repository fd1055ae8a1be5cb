#!/usr/bin/env python3
"""How much of the VGM archive a set of chips plays.

Reads the archive's pack list with each pack's chips (Debian's mame-data ships it as
hash/vgmplay.xml) and prints, per chip family, the share of packs and tracks that use it,
then the share a player covers when it plays every chip of a pack. The chip names in that
list are free text ("Adlib / OPL2 (YM3812)", "2xSN76489A"); they are folded into families
here, and a name no rule knows is printed so that the rules can grow.

usage: bench/vgm_coverage.py [--list FILE] [--plays FAMILY,...] [--no-pairs]
  --plays     the families counted as played (default: what Tolvar plays today)
  --no-pairs  a pack that needs two of a chip is not covered (Tolvar plays one of each today)
"""
import argparse
import collections
import re
import sys
import xml.etree.ElementTree as ET

DEFAULT_LIST = "/usr/share/games/mame/hash/vgmplay.xml"
TODAY = "SN76489,YM2612"

# Name patterns, first match wins. A family groups chips one core plays (the YM3438 is the
# CMOS YM2612; the SN76496, the Sega VDP's PSG and the NCR7496 are SN76489s).
FAMILIES = [
    (r"T6W28", "T6W28"),
    (r"SN7648|SN7649|SEGA VDP PSG|NCR7496|SEGA PSG", "SN76489"),
    (r"YM2612|YM3438|OPN2", "YM2612"),
    (r"YM2151|OPM", "YM2151"),
    (r"FDS", "NES APU"),
    (r"NES APU|RP2A03|2A03", "NES APU"),
    (r"AY-?3-?891|YM2149|AY8910|PSG \(AY|YM3439|AY8930", "AY-3-8910"),
    (r"YM2203|OPN\b|PC-9801-26", "YM2203"),
    (r"HuC6280", "HuC6280"),
    (r"YM3812|OPL2", "YM3812"),
    (r"DMG|LR35902|Game Boy", "Game Boy DMG"),
    (r"YM2610", "YM2610"),
    (r"YM2608|OPNA|PC-9801-86", "YM2608"),
    (r"OKIM6295|MSM6295", "OKIM6295"),
    (r"OKIM6258|MSM6258", "OKIM6258"),
    (r"YM2413|OPLL|MSX-MUSIC|FM-PAC", "YM2413"),
    (r"SCC-I|K052539", "K052539"),
    (r"SCC|K051649", "K051649"),
    (r"YMF262|OPL3", "YMF262"),
    (r"YMF278|OPL4", "YMF278B"),
    (r"YM3526|OPL\b", "YM3526"),
    (r"Y8950|MSX-AUDIO", "Y8950"),
]


def family(name):
    for pattern, fam in FAMILIES:
        if re.search(pattern, name, re.IGNORECASE):
            return fam
    return name


def chips_of(cores):
    """The pack's chips as {family: count}; '2xYM2203' counts two."""
    out = collections.Counter()
    for token in cores.split(","):
        token = token.strip()
        if not token:
            continue
        m = re.match(r"(\d+)\s*x\s*(.*)", token)
        count, name = (int(m.group(1)), m.group(2)) if m else (1, token)
        # "NES APU + FDS" and the like name one chip with its add-on.
        for part in re.split(r"\s\+\s", name):
            out[family(part)] += count
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--list", default=DEFAULT_LIST)
    ap.add_argument("--plays", default=TODAY)
    ap.add_argument("--no-pairs", action="store_true")
    args = ap.parse_args()
    try:
        root = ET.parse(args.list).getroot()
    except (OSError, ET.ParseError) as e:
        sys.exit(f"cannot read {args.list}: {e} (Debian's mame-data package has it)")
    played = {family(p.strip()) for p in args.plays.split(",") if p.strip()}

    packs = []
    for sw in root.iter("software"):
        cores = next((i.get("value", "") for i in sw.findall("info") if i.get("name") == "cores"), "")
        packs.append((chips_of(cores), len(sw.findall("part"))))
    total_packs = len(packs)
    total_tracks = sum(t for _, t in packs)
    if not total_packs:
        sys.exit(f"{args.list} lists no packs")

    by_family = collections.Counter()
    tracks_by_family = collections.Counter()
    for chips, tracks in packs:
        for fam in chips:
            by_family[fam] += 1
            tracks_by_family[fam] += tracks
    covered = [(c, t) for c, t in packs
               if c and all(f in played for f in c) and not (args.no_pairs and any(n > 1 for n in c.values()))]

    print(f"{total_packs} packs, {total_tracks} tracks in {args.list}")
    print(f"{'family':<24}{'packs':>7}{'share':>8}{'tracks':>8}  played")
    for fam, n in by_family.most_common():
        if n * 200 < total_packs and fam not in played:
            continue  # the long tail below 0.5 % is summed below
        print(f"{fam:<24}{n:>7}{100 * n / total_packs:>7.1f}%{tracks_by_family[fam]:>8}  {'yes' if fam in played else ''}")
    tail = [f for f, n in by_family.items() if n * 200 < total_packs and f not in played]
    print(f"{len(tail)} more names under 0.5 % of packs each")
    packs_in = len(covered)
    tracks_in = sum(t for _, t in covered)
    print(f"played ({','.join(sorted(played))}{', one of each' if args.no_pairs else ''}): "
          f"{packs_in} packs ({100 * packs_in / total_packs:.1f} %), "
          f"{tracks_in} tracks ({100 * tracks_in / total_tracks:.1f} %)")


if __name__ == "__main__":
    main()
