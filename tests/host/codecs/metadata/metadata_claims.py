#!/usr/bin/env python3
"""What --verbose claims an output keeps, against exiftool's reading of the
input and the output: every tag of the input that the output lacks must
belong to a block --verbose names as dropped (or a warning names as left
out), every block it names as dropped that exiftool can see must be gone,
and the tags both hold must have the same values (a maker note whose
offsets broke reads back as other values). "all written" allows no loss at
all, whatever a warning says. Prints one line per problem.

Usage: metadata_claims.py INPUT OUTPUT MESSAGES_FILE"""
import json
import re
import subprocess
import sys

# What exiftool reports of the file itself or works out, which each format
# writes its own way (the JFIF density is the resolution, compared by the
# formats' own tests; Adobe's APP14 says how the colours were coded).
IGNORED = {'ExifTool', 'File', 'Composite', 'JFIF', 'PNG', 'Adobe'}
# Tags whose values change when the thumbnail is filtered or moved.
CHANGING = {'ThumbnailOffset', 'ThumbnailLength', 'ThumbnailImage'}
# Blocks the listing names, as exiftool's groups (family 0, or family 0:1).
BLOCK_GROUPS = {
    'EXIF thumbnail': ['EXIF:IFD1'],
    'EXIF': ['EXIF', 'MakerNotes'],
    'XMP': ['XMP'],
    'ICC profile': ['ICC_Profile'],
    'IPTC/Photoshop data': ['IPTC', 'Photoshop'],
    'Ducky segment': ['Ducky'],
}


def tags(path):
    """Family 0, family 1 and name of each tag ("EXIF:IFD0:Make"); exiftool
    leaves out family 1 where it is family 0's name."""
    out = subprocess.run(['exiftool', '-j', '-a', '-G0:1', '-struct', path], capture_output=True, text=True,
                         check=True).stdout
    found = {}
    for key, value in json.loads(out)[0].items():
        parts = key.split(':')
        if key == 'SourceFile' or parts[0] in IGNORED:
            continue
        found[':'.join(parts if len(parts) == 3 else [parts[0], parts[0], parts[-1]])] = value
    return found


def groups_of(name):
    """The exiftool groups a named block is, or None where exiftool cannot
    see it (an APP15 segment of no known kind)."""
    name = re.sub(r'^\d+ x ', '', name)
    name = re.sub(r' \(\d+ bytes\)$', '', name)
    if name in BLOCK_GROUPS:
        return BLOCK_GROUPS[name]
    m = re.match(r'APP(\d+) segment', name)
    if m:
        return ['APP' + m.group(1)]
    if name.startswith('EXIF '):  # TIFF names EXIF tags one by one
        return ['EXIF:*:' + tag for tag in name[5:].split(', ')]
    return None


def dropped_blocks(messages):
    """The blocks the messages name as dropped or left out."""
    names = []
    for line in messages.splitlines():
        if ' -> ' in line:
            journey = line.split(' -> ', 1)[1]
            for part in re.finditer(r'(.*?) dropped \((?:[^()]|\([^()]*\))*\)(?:, |$)', journey):
                names += re.split(r', (?![^(]*\))', part.group(1))
        m = re.search(r': (EXIF thumbnail) removed: ', line) or re.search(r': (.+?) left out: ', line)
        if m:
            names.append(m.group(1))
    return names


def belongs(key, group):
    family0, family1, tag = key.split(':', 2)
    parts = group.split(':')
    if len(parts) == 3:
        return family0 == parts[0] and tag == parts[2]
    if len(parts) == 2:
        return family0 == parts[0] and family1 == parts[1]
    return family0 == parts[0] or (family0 == 'APP12' and parts[0] == 'APP12')


def main():
    source, output, messages_file = sys.argv[1:4]
    messages = open(messages_file).read()
    before, after = tags(source), tags(output)
    problems = []
    named = dropped_blocks(messages)
    allowed = []
    for name in named:
        groups = groups_of(name)
        if groups is None:
            continue
        allowed += groups
        held = [k for k in before if any(belongs(k, g) for g in groups)]
        if held and all(k in after for k in held):
            problems.append('--verbose says %s dropped, but the output holds it' % name)
    all_written = any(line.endswith(' -> all written') for line in messages.splitlines())
    for key in before:
        if key not in after and all_written:
            problems.append('%s lost, and --verbose says "all written"' % key)
        elif key not in after and not any(belongs(key, g) for g in allowed):
            problems.append('%s lost, and nothing said so' % key)
    for key, value in before.items():
        tag = key.split(':', 2)[2]
        if key not in after or tag in CHANGING:
            continue
        if after[key] != value:
            problems.append('%s is %r, was %r' % (key, after[key], value))
    print('\n'.join(problems[:12]))


main()
