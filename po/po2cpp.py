#!/usr/bin/env python3
"""Compiles a gettext .po file into a C++ table sorted by msgid.

Entries that are fuzzy, untranslated or the header are left out: such a text
is shown in English, as gettext would show it.
"""
import sys

ESCAPES = {'n': '\n', 't': '\t', '"': '"', '\\': '\\', 'r': '\r', 'a': '\a', 'b': '\b', 'f': '\f', 'v': '\v'}


def unquote(text, where):
    text = text.strip()
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        sys.exit(f"{where}: expected a quoted string")
    out, i, body = [], 0, text[1:-1]
    while i < len(body):
        c = body[i]
        if c == '\\' and i + 1 < len(body) and body[i + 1] in ESCAPES:
            out.append(ESCAPES[body[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def read_po(path):
    entries, current, field, fuzzy = [], {}, None, False

    def finish():
        nonlocal current, field, fuzzy
        if 'msgid' in current and current['msgid'] and current.get('msgstr') and not fuzzy:
            entries.append((current['msgid'], current['msgstr']))
        current, field, fuzzy = {}, None, False

    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            line = line.rstrip('\n')
            if not line.strip():
                finish()
            elif line.startswith('#,'):
                if current:
                    finish()
                fuzzy = 'fuzzy' in line
            elif line.startswith('#'):
                continue
            elif line.startswith('msgid '):
                if 'msgstr' in current:
                    finish()
                field = 'msgid'
                current[field] = unquote(line[6:], where)
            elif line.startswith('msgstr '):
                field = 'msgstr'
                current[field] = unquote(line[7:], where)
            elif line.startswith('"') and field:
                current[field] += unquote(line, where)
            else:
                sys.exit(f"{where}: cannot read this line")
    finish()
    return entries


def literal(text):
    out = ['"']
    for ch in text:
        if ch in '"\\':
            out.append('\\' + ch)
        elif ch == '\n':
            out.append('\\n')
        elif ch == '\t':
            out.append('\\t')
        elif ord(ch) < 0x20:
            out.append('\\%03o' % ord(ch))
        elif ch == '?':
            out.append('\\?')  # no trigraphs
        else:
            out.append(ch)
    out.append('"')
    return ''.join(out)


def main():
    po, cpp = sys.argv[1], sys.argv[2]
    entries = sorted(read_po(po), key=lambda e: e[0].encode('utf-8'))
    seen = set()
    for english, _ in entries:
        if english in seen:
            sys.exit(f"{po}: '{english}' is translated twice")
        seen.add(english)
    with open(cpp, 'w', encoding='utf-8') as out:
        out.write('// Generated from ' + po.split('/')[-1] + ' by po2cpp.py: edit the .po file, not this one.\n')
        out.write('#include "i18n/catalog.hpp"\n\nnamespace qv {\n\nconst CatalogEntry kChineseCatalog[] = {\n')
        for english, translated in entries:
            out.write(f'    {{{literal(english)}, {literal(translated)}}},\n')
        if not entries:
            out.write('    {"", ""},\n')
        out.write('};\n')
        out.write(f'const std::size_t kChineseCatalogSize = {len(entries)};\n\n}}  // namespace qv\n')


if __name__ == '__main__':
    main()
