#!/usr/bin/env python3
"""Reads `tmux capture-pane -e -p` output and prints, for each line, one
character per cell: '#' highlighted (reverse video, or a light grey
background), '*' highlighted and blinking, '.' anything else."""
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def cells(text):
    reverse = blink = False
    bg = None
    out = []
    for line in text.split("\n"):
        row = []
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                params = [p for p in re.split("[;:]", m.group(1))] or ["0"]
                i = 0
                while i < len(params):
                    p = int(params[i] or 0)
                    if p == 0:
                        reverse = blink = False
                        bg = None
                    elif p == 5:
                        blink = True
                    elif p == 25:
                        blink = False
                    elif p == 7:
                        reverse = True
                    elif p == 27:
                        reverse = False
                    elif 40 <= p <= 47:
                        bg = p - 40
                    elif 100 <= p <= 107:
                        bg = p - 100 + 8
                    elif p == 49:
                        bg = None
                    elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == "5":
                        if p == 48:
                            bg = int(params[i + 2])
                        i += 2
                    elif p in (38, 48) and i + 4 < len(params) and params[i + 1] == "2":
                        i += 4
                    i += 1
                pos = m.end()
                continue
            if line[pos] == "\x1b":  # another sequence: skip it whole
                m2 = re.match(r"\x1b(\[[0-9;?]*[A-Za-z]|.)", line[pos:])
                pos += len(m2.group(0)) if m2 else 1
                continue
            light = bg in (7, 15)
            high = reverse != light
            row.append("*" if high and blink else "#" if high else ".")
            pos += 1
        # Cells a terminal cleared are not in the capture: plain.
        out.append("".join(row).ljust(80, "."))
    return out


if __name__ == "__main__":
    for r in cells(sys.stdin.read()):
        print(r)
