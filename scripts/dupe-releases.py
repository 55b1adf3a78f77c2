#!/usr/bin/env python3
"""Writes COUNT generated releases in the import tool's form ("name, YYYY-MM-DD"), for trying
out and measuring a dupe database of a real database's size.

    scripts/dupe-releases.py COUNT FILE [--seed N]

The names have the usual shape (Title.Words.v1.2.Tag-GROUP, Some.Movie.2003.DVDRip-GROUP, a few
with accented letters) and are all different, also without regard to letter case: each line's
number is spread over the name's parts, so no two lines share every part. The lines are in
no particular order, as a real dump's are.
"""
import argparse
import random
import sys

WORDS = """Adobe Photo Studio Office Power Media Player Audio Video Converter Ultimate Deluxe
Suite Manager Pro Tools Design Cad Render Image Editor Music Maker Sound Forge Web Net Site
Builder Disk Backup Clone Partition Magic System Mechanic Registry Cleaner Antivirus Internet
Security Total Commander File Zip Archive Extract Burn Nero Copy Movie Dvd Ripper Flash Game
Space Star Dark Night Shadow Dragon Legend Quest Empire World War Racing Speed Street Soccer
Football Tennis Golf Hockey Chess Puzzle Card Casino Poker Mahjong Tycoon City Farm Zoo Train
Flight Simulator Pilot Truck Driver Tank Commando Sniper Ghost Hunter Zombie Alien Invasion
Galaxy Planet Ocean Island Jungle Desert Winter Summer Spring Autumn Storm Thunder Fire Ice
Stone Iron Steel Gold Silver Crystal Diamond Ruby Emerald Blue Red Green Black White Grey
Alpha Beta Gamma Delta Omega Prime Nova Quantum Fusion Matrix Vector Pixel Digital Virtual
Cyber Robot Android Mobile Pocket Desktop Server Cloud Data Base Query Report Account Money
Finance Tax Home Garden Kitchen Recipe Health Fitness Yoga Travel Map Route Navigator Atlas
Language Learn Teach School Math Science Physics Chemistry Biology History Bible Dictionary
Translator Writer Word Text Note Mail Chat Phone Fax Print Scan Font Icon Screen Saver Theme
Wallpaper Clock Calendar Timer Alarm Weather Astro Sky Telescope Photo Album Camera Lens
Live Studio Session Concert Tour Remix Edition Collection Anthology Classic Retro Arcade
Gothic Royal Ancient Modern Future Lost Hidden Secret Forbidden Eternal Infinite Silent Wild
Ärger Café Señor Brücke Öl Élan Façade Über Nação Crème Smørrebrød Zürich Kraków Ångström
Mystery Detective Crime Police Agent Spy Mission Operation Strike Force Army Navy Marine
Hero Warrior Knight Wizard Magic Spell Sword Shield Castle Tower Dungeon Kingdom Realm
Saga Chronicles Tales Story Adventure Journey Voyage Odyssey Expedition Frontier Horizon
""".split()
WORDS = list(dict.fromkeys(WORDS))  # each word once
TAGS = ["", "", "", ".Incl.Keygen", ".Retail", ".Multilingual", ".Cracked", ".Portable",
        ".x64", ".Linux", ".MacOSX", ".READ.NFO", ".Proper", ".Repack", ".Update.Only",
        ".Beta", ".Regged", ".DVD", ".ISO", ".German", ".French"]
MOVIE_TAGS = [".DVDRip.XviD", ".BDRip.x264", ".720p.HDTV.x264", ".1080p.BluRay.x264",
              ".PAL.DVDR", ".NTSC.DVDR", ".TS.XviD", ".WEB.DL", ".DOCU.DVDRip", ".LIMITED.DVDRip"]
GROUPS = ["VLT", "TPC", "RZR", "DEV", "FLT", "CORE", "TNT", "RiSE", "HOODLUM", "DEViANCE",
          "SKIDROW", "RELOADED", "FAiRLiGHT", "ViTALiTY", "Lz0", "ZWT", "SSG", "EMBRACE",
          "AMPLiFY", "DiAMOND", "SAPHiRE", "CHiCNCREAM", "iNTENSiTY", "MYTH", "PROPHET"]


def digits(number, base):
    return number % base, number // base


def name_of(number, rng):
    w = len(WORDS)
    major, rest = digits(number, 12)
    kind, rest = digits(rest, 2)
    first, rest = digits(rest, w)
    second, rest = digits(rest, w)
    group, rest = digits(rest, len(GROUPS))
    title = WORDS[first] + "." + WORDS[second]
    if kind == 0:
        # Software: the remaining digits are the version, so the name stays unique.
        minor = rest
        if rng.random() < 0.4:
            title += "." + rng.choice(WORDS)
        return "%s.v%d.%d%s-%s" % (title, major, minor, rng.choice(TAGS), GROUPS[group])
    year = 1980 + rest % 45
    number_part = rest // 45
    if major:
        title += ".Vol.%d" % major
    if rng.random() < 0.3:
        title += "." + rng.choice(WORDS)
    if number_part:
        title += ".Part%d" % number_part
    return "%s.%d%s-%s" % (title, year, rng.choice(MOVIE_TAGS), GROUPS[group])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("count", type=int)
    parser.add_argument("file")
    parser.add_argument("--seed", type=int, default=1998)
    arguments = parser.parse_args()
    rng = random.Random(arguments.seed)
    # A permutation of 0..count-1, so that neighbouring lines share nothing.
    count = arguments.count
    step = 2654435761 % max(count, 1) or 1
    while count > 1 and gcd(step, count) != 1:
        step += 1
    with open(arguments.file, "w", encoding="utf-8", buffering=1 << 20) as out:
        lines = []
        for i in range(count):
            number = (i * step) % count if count > 1 else i
            lines.append("%s, %04d-%02d-%02d\n" % (name_of(number, rng), 1990 + rng.randrange(36),
                                                 1 + rng.randrange(12), 1 + rng.randrange(28)))
            if len(lines) == 10000:
                out.write("".join(lines))
                lines.clear()
        out.write("".join(lines))
    return 0


def gcd(a, b):
    while b:
        a, b = b, a % b
    return a


if __name__ == "__main__":
    sys.exit(main())
