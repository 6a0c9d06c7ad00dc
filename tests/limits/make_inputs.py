#!/usr/bin/env python3
"""Generates the inputs of the limits test into DIR (each only once).

  make_inputs.py DIR bomb|big_xml|many_files|deep_tree|odd_names
"""
import os
import sys
import zipfile
from pathlib import Path

NOTICE = "<?xml version='1.0'?><?xml-stylesheet href='s.xsl'?><n>通知</n>\n"


def bomb(dir):
    # About 1 MB of deflate data that inflates to 1 GiB of zeros.
    with zipfile.ZipFile(dir / "bomb.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        with z.open("zeros.bin", "w", force_zip64=True) as member:
            block = bytes(1 << 20)
            for _ in range(1024):
                member.write(block)


def big_xml(dir):
    # 500 MB: a flat list of records with attributes and Japanese text.
    record = "<record id=\"{0}\" kind=\"申請\">申請者 山田 太郎 &amp; 代理人 {0}</record>\n"
    with open(dir / "big.xml", "w", encoding="utf-8") as out:
        out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records>\n")
        written, i = 0, 0
        chunk = []
        while written < 500_000_000:
            line = record.format(i)
            chunk.append(line)
            written += len(line.encode())
            i += 1
            if len(chunk) == 10000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk) + "</records>\n")


def many_files(dir):
    folder = dir / "many"
    folder.mkdir()
    for i in range(100_000):
        (folder / f"doc{i:06d}.xml").write_text(NOTICE, encoding="utf-8")


def deep_tree(dir):
    path = dir / "deep"
    for level in range(200):
        path = path / f"d{level}"
    path.mkdir(parents=True)
    (path / "bottom.xml").write_text(NOTICE, encoding="utf-8")


def odd_names(dir):
    folder = dir / "odd"
    folder.mkdir()
    names = [b"new\nline.xml", b"tab\there.xml", b"back\\slash.xml", b"quote\"d.xml",
             b"apos'trophe.xml", b"invalid\xff\xfe.xml", b"<tag>&amp;.xml", b" lead space.xml"]
    for name in names:
        with open(os.path.join(os.fsencode(folder), name), "w", encoding="utf-8") as out:
            out.write("<doc>ok</doc>\n")


if __name__ == "__main__":
    target = Path(sys.argv[1])
    target.mkdir(parents=True, exist_ok=True)
    done = target / (sys.argv[2] + ".done")
    if not done.exists():
        globals()[sys.argv[2]](target)
        done.touch()
