#!/usr/bin/env python3
"""Writes the text-tree benchmark's document to PATH: about SIZE_MB megabytes of records
in a namespace, with attributes, Japanese text and characters the page must escape, the
shape of an official document without a stylesheet."""
import random
import sys

FAMILY = ["山田", "佐藤", "鈴木", "高橋", "田中", "渡辺", "伊藤", "中村"]
GIVEN = ["太郎", "花子", "一郎", "美咲", "健太", "由美", "ｶｽﾞｵ", "翔"]
TOWNS = ["千代田区霞が関", "港区芝公園", "大阪市北区梅田", "札幌市中央区北一条西"]
KINDS = ["申請", "届出", "報告"]


def record(number, rng):
    return (
        f'  <doc:record id="{number}" kind="{rng.choice(KINDS)}">\n'
        f"    <doc:name>{rng.choice(FAMILY)} {rng.choice(GIVEN)}</doc:name>\n"
        f"    <doc:address>{rng.choice(TOWNS)}{rng.randint(1, 9)}-{rng.randint(1, 30)} &amp; 別館</doc:address>\n"
        f'    <doc:amount currency="JPY">{rng.randint(100, 99999)}</doc:amount>\n'
        f"    <doc:note>備考: &lt;特記なし&gt; \"{number % 97}\"</doc:note>\n"
        "    <doc:attachment/>\n"
        "  </doc:record>\n"
    )


def main():
    path, size_mb = sys.argv[1], int(sys.argv[2])
    target = size_mb * 1024 * 1024
    rng = random.Random(7)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        written = out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                            '<doc:records xmlns:doc="urn:example:orvane:records" version="1">\n')
        number = 0
        while written < target:
            number += 1
            chunk = "".join(record(number + i, rng) for i in range(1000))
            number += 999
            written += len(chunk.encode("utf-8"))
            out.write(chunk)
        out.write("</doc:records>\n")


main()
