"""Checks a folder of HTML pages the way a reader clicks through them: every link to a page of
the folder reaches an existing page (and an existing id when it names one), every picture is
there, and no link still points at a Markdown file. Prints each fault; exits 1 when there is any.
Run as: python3 html_links.py FOLDER
"""
import html.parser
import os
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.links, self.images = set(), [], []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])
        if tag == "img" and "src" in attrs:
            self.images.append(attrs["src"])


def main(folder):
    pages = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".html"):
            page = Page()
            page.feed(open(os.path.join(folder, name), encoding="utf-8").read())
            pages[name] = page
    faults = []
    for name, page in pages.items():
        for href in page.links:
            url = urllib.parse.urlsplit(href)
            if url.scheme or url.netloc:
                continue
            target = urllib.parse.unquote(url.path) or name
            anchor = urllib.parse.unquote(url.fragment)
            if target.endswith(".md"):
                faults.append(f"{name}: a link to Markdown: {href}")
            elif target not in pages:
                faults.append(f"{name}: no page {target}: {href}")
            elif anchor and anchor not in pages[target].ids:
                faults.append(f"{name}: no #{anchor} in {target}")
        for src in page.images:
            if not os.path.isfile(os.path.join(folder, urllib.parse.unquote(src))):
                faults.append(f"{name}: no picture {src}")
    for fault in faults:
        print(fault)
    print(f"{len(pages)} pages, {sum(len(p.links) for p in pages.values())} links, "
          f"{sum(len(p.images) for p in pages.values())} pictures, {len(faults)} faults")
    return 1 if faults or not pages else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
