#!/usr/bin/env python3
"""Plaintexts whose saved form is the same in every locale, on Linux and on Windows, each with the
bytes it must be saved as: XML documents that declare their encoding (read in it, saved in UTF-8,
declared so), XML that stays as it is (UTF-8, UTF-16, a name no system knows, bytes that are no text
in the name they declare), and ASCII and UTF-8 text with the bytes that Shift_JIS reads as other
characters (a backslash and a tilde).

Imported by the tests of the command line; run as a program, it writes the cases into a folder for
the tests under Wine: NAME.txt, the plaintext; NAME.saved, what it must be saved as; and `cases`,
their names one a line.
Usage: text_cases.py FOLDER"""
import os
import sys

BOM = b"\xef\xbb\xbf"
# Text that each legacy encoding has: Western European, with the Windows-1252 and ISO-8859-15
# letters and signs beyond ISO-8859-1; Cyrillic; Japanese (ソ and 表 end in 0x5C, which here is
# no backslash but the second byte of a character).
WESTERN = "Café “quoted” – naïve 5 € Œuvre"
LATIN1 = "Größe, Straße, café, ½ kg, «Zitat» ÿ"
LATIN9 = "Preis: 20 €, Œuvre, Šimon, Žofie, Ÿvonne"
CYRILLIC = "Съешь же ещё этих мягких булок, Ёлка"
JAPANESE = "日本語のテキスト、ソフトの表示、ｶﾀｶﾅ"
UNICODE = "café 日本語 Ελληνικά 😀"


def declared(name, codec, text, declaration=None, bom=b""):
    """A document that declares `name` with its body in `codec`: saved with the body in UTF-8 and
    UTF-8 declared, every other byte of the declaration as it was."""
    declaration = declaration or f'<?xml version="1.0" encoding="{name}"?>'
    body = f"\n<note>{text}</note>\n"
    original = bom + declaration.encode("ascii") + body.encode(codec)
    saved = bom + declaration.replace(name, "UTF-8").encode("ascii") + body.encode("utf-8")
    return original, saved


def kept(original):
    return original, original


XML = {
    "declared windows-1252": declared("windows-1252", "cp1252", WESTERN),
    "declared ISO-8859-1": declared("ISO-8859-1", "latin-1", LATIN1),
    "declared ISO-8859-15": declared("ISO-8859-15", "iso8859-15", LATIN9),
    # Spaces around the equals signs, a line break, a standalone declaration, lower case.
    "declared KOI8-R": declared("koi8-r", "koi8-r", CYRILLIC,
                                '<?xml version = "1.0"\n  encoding = "koi8-r" standalone="no" ?>'),
    "declared Shift_JIS": declared("Shift_JIS", "shift_jis", JAPANESE),
    "declared EUC-JP": declared("EUC-JP", "euc_jp", JAPANESE),
    "single quotes": declared("ISO-8859-1", "latin-1", LATIN1,
                              "<?xml version='1.0' encoding='ISO-8859-1'?>"),
    "a byte-order mark before the declaration": declared("windows-1252", "cp1252", WESTERN, bom=BOM),
    "UTF-8 declared": kept(f'<?xml version="1.0" encoding="UTF-8"?>\n<note>{UNICODE}</note>\n'.encode()),
    "UTF-8 declared after a byte-order mark": kept(
        BOM + f'<?xml version="1.0" encoding="utf-8"?>\n<note>{UNICODE}</note>\n'.encode()),
    "UTF-8 without a declaration": kept(f"<note>{UNICODE}</note>\n".encode()),
    "UTF-8 with a declaration without an encoding": kept(
        f'<?xml version="1.0"?>\n<note>{UNICODE}</note>\n'.encode()),
    "UTF-16 with a byte-order mark": kept(
        f'\ufeff<?xml version="1.0" encoding="UTF-16"?>\n<note>{UNICODE}</note>\n'.encode("utf-16-le")),
    "a name no system knows": kept(
        f'<?xml version="1.0" encoding="x-no-such-encoding"?>\n<note>{UNICODE}</note>\n'.encode()),
    # ASCII needs no reading: UTF-8 that declares it (falsely) is saved as UTF-8 is.
    "UTF-8 declared as US-ASCII": kept(
        f'<?xml version="1.0" encoding="US-ASCII"?>\n<note>{UNICODE}</note>\n'.encode()),
    # A zero byte is no text in any encoding: the bytes are saved as they are.
    "bytes that are no text in the name declared": kept(
        b'<?xml version="1.0" encoding="windows-1252"?>\n<note>caf\xe9\0</note>\n'),
}

# Where the narrow encoding is Shift_JIS (code page 932), 0x5C and 0x7E are its yen sign and
# overline: neither may decide how text that is ASCII or UTF-8 is saved.
SHIFT_JIS = {
    "UTF-8 after a backslash": kept("C:\\Users\\me café 日本\n".encode()),
    "UTF-8 before a backslash": kept("café C:\\Users\\me 日本\n".encode()),
    "UTF-8 after a tilde": kept("~/notes café 日本\n".encode()),
    "ASCII with backslashes and tildes": kept(b"C:\\Users\\me\\~notes.txt and ~/x\n"),
}


def file_name(case):
    return case.replace(" ", "_")


def write_cases(folder):
    names = []
    for case, (original, saved) in {**XML, **SHIFT_JIS}.items():
        name = file_name(case)
        with open(os.path.join(folder, name + ".txt"), "wb") as out:
            out.write(original)
        with open(os.path.join(folder, name + ".saved"), "wb") as out:
            out.write(saved)
        names.append(name)
    with open(os.path.join(folder, "cases"), "w") as out:
        out.write("\n".join(names) + "\n")


if __name__ == "__main__":
    write_cases(sys.argv[1])
