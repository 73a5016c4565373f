#!/usr/bin/env python3
"""Adds English translations to resources/translations/Tarsel_en.ts.

usage: add-translations.py CONTEXT SOURCE=TRANSLATION ...   (\\n in either side is a newline)
Messages already in the context are left alone; the file keeps lupdate's layout, so
the text is edited as text rather than rewritten by an XML library.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path
from xml.sax.saxutils import escape

TS = Path(__file__).resolve().parent.parent / "resources" / "translations" / "Tarsel_en.ts"


def message(source: str, translation: str) -> str:
    return (f"    <message>\n        <source>{escape(source)}</source>\n"
            f"        <translation>{escape(translation)}</translation>\n    </message>\n")


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    context_name = sys.argv[1]
    pairs = []
    for arg in sys.argv[2:]:
        source, sep, translation = arg.partition("=")
        if not sep:
            print(f"not SOURCE=TRANSLATION: {arg}", file=sys.stderr)
            return 2
        pairs.append((source.replace("\\n", "\n"), translation.replace("\\n", "\n")))

    text = TS.read_text(encoding="utf-8")
    root = ET.fromstring(text.encode("utf-8"))
    known = {m.findtext("source") for c in root.findall("context") if c.findtext("name") == context_name
             for m in c.findall("message")}
    added = "".join(message(s, t) for s, t in pairs if s not in known)
    if not added:
        return 0
    marker = f"<name>{escape(context_name)}</name>\n"
    start = text.find(marker)
    if start < 0:
        block = f"<context>\n    {marker}{added}</context>\n"
        end = text.rindex("</TS>")
        text = text[:end] + block + text[end:]
    else:
        end = text.index("</context>", start)
        text = text[:end] + added + text[end:]
    TS.write_text(text, encoding="utf-8")
    ET.fromstring(text.encode("utf-8"))  # still well formed
    return 0


if __name__ == "__main__":
    sys.exit(main())
