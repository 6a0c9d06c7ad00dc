#!/usr/bin/env python3
"""Writes the XSLT benchmark's corpus into FOLDER: a document of about SIZE_MB megabytes that
names view.xsl, in utf8/ beside a stylesheet with UTF-8 output and in sjis/ beside one with
Shift_JIS output (the same document, hard-linked)."""
import os
import random
import sys

STYLESHEET = """<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="{encoding}" indent="yes"/>
<xsl:template match="/">
<html><head><title>申請書一覧</title></head><body>
<h1>申請書一覧</h1>
<table border="1"><tr><th>番号</th><th>氏名</th><th>住所</th><th>金額</th><th>区分</th></tr>
<xsl:apply-templates select="申請書一覧/申請"/>
</table>
<p>合計: <xsl:value-of select="format-number(sum(申請書一覧/申請/金額), '#,##0')"/></p>
</body></html>
</xsl:template>
<xsl:template match="申請">
<tr><td><xsl:value-of select="@番号"/></td><td><xsl:value-of select="氏名"/></td>
<td><xsl:value-of select="住所"/></td><td><xsl:value-of select="format-number(金額, '#,##0')"/></td>
<td><xsl:choose><xsl:when test="金額 &gt; 50000">高額</xsl:when><xsl:otherwise>通常</xsl:otherwise></xsl:choose></td></tr>
</xsl:template>
</xsl:stylesheet>
"""

FAMILY = ["山田", "佐藤", "鈴木", "高橋", "田中", "渡辺", "伊藤", "中村"]
GIVEN = ["太郎", "花子", "一郎", "美咲", "健太", "由美", "ｶｽﾞｵ", "翔"]
PLACES = ["東京都千代田区霞が関", "大阪府大阪市北区梅田", "北海道札幌市中央区", "福岡県福岡市博多区"]


def write_document(path, size_mb):
    rng = random.Random(20240501)
    limit = size_mb * 1024 * 1024
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        out.write('<?xml-stylesheet type="text/xsl" href="view.xsl"?>\n<申請書一覧>\n')
        number = 0
        while out.tell() < limit:
            number += 1
            out.write(
                f'  <申請 番号="{number}"><氏名>{rng.choice(FAMILY)} {rng.choice(GIVEN)}</氏名>'
                f"<住所>{rng.choice(PLACES)}{rng.randint(1, 9)}-{rng.randint(1, 30)}-{rng.randint(1, 20)}</住所>"
                f"<金額>{rng.randint(100, 99999)}</金額><備考>特記事項なし &amp; 確認済み</備考></申請>\n"
            )
        out.write("</申請書一覧>\n")


def main():
    folder, size_mb = sys.argv[1], int(sys.argv[2])
    for name, encoding in (("utf8", "UTF-8"), ("sjis", "Shift_JIS")):
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        with open(os.path.join(folder, name, "view.xsl"), "w", encoding="utf-8") as out:
            out.write(STYLESHEET.format(encoding=encoding))
    document = os.path.join(folder, "utf8", "doc.xml")
    write_document(document, size_mb)
    os.link(document, os.path.join(folder, "sjis", "doc.xml"))


if __name__ == "__main__":
    main()
