#!/usr/bin/env python3
"""Writes orbdex.hlp, the help file, in code page 437 bytes.

Each section starts with a line that is the mode's title and ends with a
line holding only the byte 254. No text line may begin with the words
Browse, Layout or Import, or be Edit or Util alone: it would be taken for
a header. Lines stay within the 40 columns of the screen.
"""
import sys

SECTIONS = {
"Browse": """\
One record is on the screen, one field
of it highlighted. The title bar shows
the file, record n of all, and the mode.

Tab, Down    next field
Shift-Tab,Up previous field
Right, Left  next or previous record
Home, End    first or last record
Enter, F9    edit the highlighted field
F7           delete this record (asks)
F8           add an empty record

F1  this help (F1 again: About)
F2  arrange labels and values on the
    screen: the layout designer
F3  make a new DataFile (asks a name;
    a file of that name that holds
    anything is replaced only after y)
F4  open another DataFile
F5  import a PhoneBook or TAB file
F6  find a text, or sort the records
F10 quit; the next start opens the
    same DataFile again

Alt+1 ... Alt+9, Alt+0 act as F1 ...
F10, for terminals whose menus take
F1 or F10 (or turn those shortcuts
off in the terminal's preferences).
The terminal must send Alt as Esc:
xterm needs metaSendsEscape. GNOME
Terminal keeps Alt+digits for its
tabs while several are open.

A beep at the first or last record,
or at a key that does nothing here.
In this help: F7 or Down next page,
F5 or Up the page before, Esc or F10
back to where you were.""",

"Layout": """\
Here you arrange the screen. The box
at the right lists the ten fields;
the highlighted one is the selected.

Up, Down     select another field
PgUp, PgDn   select field 1 or 10
F4  move the selected field's label
F5  move the selected field's value
F6  give the label a new name (up to
    15 characters; Esc keeps the old)
Esc, F2, F10 save the layout in the
    DataFile and go back to browsing

While a label or value is moved, the
cursor shows where it will start:
Arrows  move it (round at the edges:
        columns 1-40, rows 3-14)
Enter, F9  put it there
Esc, F10   leave it where it was

Labels and values may overlap; the
later field is drawn over the earlier.
The records are not changed.""",

"Edit": """\
You edit the value of one field in
place; type to insert at the cursor.

Left, Right  move the cursor
Home, End    start or end of the value
Backspace    remove the character
             before the cursor
Del          remove the character
             at the cursor
Tab, Enter,  keep the value, go to the
  Down       next field
Shift-Tab,Up keep it, previous field
Esc          undo the changes to this
             field since you came to it
F2           back to browsing
F1           this help

A value keeps its first 40 characters.
A changed record is saved when you
leave: it becomes the last record of
the DataFile. The character \xfe cannot
be typed: it separates the fields.""",

"Util": """\
Find and sort the records.

F4  find a text: the search starts at
    this record and stops at the first
    field that holds the text. a to z
    match in either case. Enter alone
    repeats the last search.
F6  sort: choose the field in the box
Up, Down     select the sort field
PgUp, PgDn   field 1 or field 10
Enter, F9    sort by the selected field
Esc, F10     back to browsing
F2           back to browsing
F1           this help

Sorting orders the records by the
chosen field, byte by byte: digits,
then capitals, then small letters.
It rewrites the DataFile safely, and
any number of records can be sorted.""",

"Import": """\
Make a new DataFile from another file.
You are asked for the file to import,
then for the name of the new DataFile.

F5  a TAB file: one record per line,
    values separated by TAB; up to ten
    values of up to 40 characters
F9  a PhoneBook file (.PBK): name,
    number and address lines of every
    entry become a record
F2, Esc  back to browsing
F1  this help

The new DataFile becomes the open one.
A file of the new name is replaced,
only once the import is complete.
The file you import from is never
changed; it cannot be the new file.""",
}


def main(path):
    out = bytearray()
    out += b"Orbdex V1.0 help. Sections follow.\r\n\r\n"
    for title, text in SECTIONS.items():
        out += title.encode("cp437") + b"\r\n"
        for line in text.split("\n"):
            assert len(line) <= 40, (title, line)
            assert line[:6] not in ("Browse", "Layout", "Import") and line not in ("Edit", "Util"), line
            out += line.encode("latin-1") + b"\r\n"
        out += b"\xfe\r\n\r\n"
    with open(path, "wb") as f:
        f.write(bytes(out))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "orbdex.hlp")
