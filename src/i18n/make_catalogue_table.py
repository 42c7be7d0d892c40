#!/usr/bin/env python3
"""Writes the English catalogue (translations/quorvel_en.ts) as a C++ table
for the command line, which reads it without Qt: every finished translation
without plural forms, sorted by context and source text (bytewise, as
std::strcmp orders them).

    make_catalogue_table.py CATALOGUE.ts OUTPUT.cpp
"""
import sys
import xml.etree.ElementTree as ET


def literal(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")
    return '"' + escaped.replace("\r", "\\r") + '"'


def main(catalogue, output):
    entries = []
    for context in ET.parse(catalogue).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            if message.get("numerus") == "yes" or translation.get("type") is not None:
                continue  # plural forms are the window's (Qt's); unfinished and obsolete ones are no translation
            if not (translation.text or "").strip():
                continue
            entries.append((name, message.findtext("source"), translation.text))
    entries.sort(key=lambda e: (e[0].encode(), e[1].encode()))
    with open(output, "w", encoding="utf-8") as out:
        out.write("// Made from translations/quorvel_en.ts by src/i18n/make_catalogue_table.py.\n\n")
        out.write('#include "i18n/text_catalogue.h"\n\nnamespace quorvel {\n\n')
        out.write("const CatalogueEntry kEnglishCatalogue[] = {\n")
        for name, source, translation in entries:
            out.write(f"    {{{literal(name)}, {literal(source)}, {literal(translation)}}},\n")
        out.write("};\n")
        out.write(f"const std::size_t kEnglishCatalogueSize = {len(entries)};\n\n}}  // namespace quorvel\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
