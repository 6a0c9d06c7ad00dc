#!/usr/bin/env python3
"""Writes a text-tree benchmark document to PATH: about SIZE_MB megabytes of records with
Japanese text and characters the page must escape, the shape of an official document without
a stylesheet. KIND "namespaced" (the default) puts every element in a namespace and gives
records and amounts attributes; "plain" has neither namespaces nor attributes."""
import random
import sys

FAMILY = ["山田", "佐藤", "鈴木", "高橋", "田中", "渡辺", "伊藤", "中村"]
GIVEN = ["太郎", "花子", "一郎", "美咲", "健太", "由美", "ｶｽﾞｵ", "翔"]
TOWNS = ["千代田区霞が関", "港区芝公園", "大阪市北区梅田", "札幌市中央区北一条西"]
KINDS = ["申請", "届出", "報告"]


def record(number, rng, namespaced):
    p = "doc:" if namespaced else ""
    record_attributes = f' id="{number}" kind="{rng.choice(KINDS)}"' if namespaced else ""
    amount_attributes = ' currency="JPY"' if namespaced else ""
    return (
        f"  <{p}record{record_attributes}>\n"
        f"    <{p}name>{rng.choice(FAMILY)} {rng.choice(GIVEN)}</{p}name>\n"
        f"    <{p}address>{rng.choice(TOWNS)}{rng.randint(1, 9)}-{rng.randint(1, 30)} &amp; 別館</{p}address>\n"
        f"    <{p}amount{amount_attributes}>{rng.randint(100, 99999)}</{p}amount>\n"
        f"    <{p}note>備考: &lt;特記なし&gt; \"{number % 97}\"</{p}note>\n"
        f"    <{p}attachment/>\n"
        f"  </{p}record>\n"
    )


def main():
    path, size_mb = sys.argv[1], int(sys.argv[2])
    namespaced = (sys.argv[3] if len(sys.argv) > 3 else "namespaced") == "namespaced"
    target = size_mb * 1024 * 1024
    rng = random.Random(7)
    root = ('<doc:records xmlns:doc="urn:example:orvane:records" version="1">\n' if namespaced
            else "<records>\n")
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        written = out.write('<?xml version="1.0" encoding="UTF-8"?>\n' + root)
        number = 0
        while written < target:
            number += 1
            chunk = "".join(record(number + i, rng, namespaced) for i in range(1000))
            number += 999
            written += len(chunk.encode("utf-8"))
            out.write(chunk)
        out.write("</doc:records>\n" if namespaced else "</records>\n")


main()
