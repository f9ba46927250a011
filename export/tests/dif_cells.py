"""A strict reader of DIF files, for the export tests.

Usage: dif_cells.py <file>
Reads the file as CP850 and prints one line per tuple (the caption tuple included): each cell as "s:" (string
value) or "n:" (numeric value) followed by the hexadecimal of its UTF-8 text, cells separated by one blank.
Anything that does not follow the layout below ends the script with status 1 and a message on stderr.

Layout: every line ends in CR LF. The header is a list of items of three lines each (topic; "vector,number";
a quoted string), beginning with TABLE and ending with DATA (whose numbers are 0,0). The data part is a list of
two-line items "type,number" and a value:
  -1,0  BOT | EOD     beginning of a tuple, end of the data
   0,n  V             numeric value n (it holds a digit; its separators are the writer's regional ones)
   1,0  "text"        string value; a doubled quote stands for one quote, and the string may span lines
Each tuple holds as many values as VECTORS says; nothing follows EOD.
"""
import re
import sys


class DifError(Exception):
    pass


class Reader:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def line(self):
        end = self.text.find("\r\n", self.pos)
        if end < 0:
            raise DifError("line without CR LF at %d" % self.pos)
        line = self.text[self.pos:end]
        if "\r" in line or "\n" in line:
            raise DifError("bare line break in %r" % line)
        self.pos = end + 2
        return line

    def quoted(self):
        if not self.text.startswith('"', self.pos):
            raise DifError("string value without quote at %d" % self.pos)
        i = self.pos + 1
        out = []
        while True:
            if i >= len(self.text):
                raise DifError("string not closed")
            ch = self.text[i]
            if ch == '"':
                if self.text.startswith('"', i + 1):
                    out.append('"')
                    i += 2
                    continue
                break
            out.append(ch)
            i += 1
        if not self.text.startswith("\r\n", i + 1):
            raise DifError("text after the closing quote at %d" % (i + 1))
        self.pos = i + 3
        return "".join(out)

    def pair(self):
        parts = self.line().split(",", 1)
        if len(parts) != 2:
            raise DifError("item line without comma")
        return parts[0], parts[1]


def header(r):
    topics = {}
    first = True
    while True:
        topic = r.line()
        if first and topic != "TABLE":
            raise DifError("file does not begin with TABLE")
        first = False
        vector, number = r.pair()
        if not re.fullmatch(r"-?\d+", vector) or not re.fullmatch(r"-?\d+", number):
            raise DifError("header numbers of %s: %s,%s" % (topic, vector, number))
        r.quoted()
        topics[topic] = (int(vector), int(number))
        if topic == "DATA":
            break
    if topics["DATA"] != (0, 0) or "VECTORS" not in topics or "TUPLES" not in topics:
        raise DifError("incomplete header")
    return topics["VECTORS"][1]


def data(r, vectors):
    tuples = []
    row = None
    while True:
        kind, number = r.pair()
        if kind == "-1":
            special = r.line()
            if number != "0":
                raise DifError("special item -1,%s" % number)
            if row is not None and len(row) != vectors:
                raise DifError("tuple of %d values, VECTORS says %d" % (len(row), vectors))
            if special == "BOT":
                row = []
                tuples.append(row)
            elif special == "EOD":
                break
            else:
                raise DifError("unknown special item %r" % special)
        elif row is None:
            raise DifError("value before BOT")
        elif kind == "0":
            if r.line() != "V" or not re.search(r"\d", number) or '"' in number:
                raise DifError("numeric value %r" % number)
            row.append("n:" + number.encode("utf-8").hex())
        elif kind == "1":
            if number != "0":
                raise DifError("string item 1,%s" % number)
            row.append("s:" + r.quoted().encode("utf-8").hex())
        else:
            raise DifError("unknown item type %r" % kind)
    if r.pos != len(r.text):
        raise DifError("bytes after EOD")
    return tuples


def main():
    with open(sys.argv[1], "rb") as f:
        r = Reader(f.read().decode("cp850"))
    try:
        tuples = data(r, header(r))
    except DifError as e:
        sys.exit("DIF: %s" % e)
    for row in tuples:
        print(" ".join(row))


main()
