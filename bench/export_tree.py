#!/usr/bin/env python3
"""Writes the export benchmark's source tree: DOCUMENTS notices in 20 folders, three in four
transformed by a shared stylesheet in a sibling folder, the rest shown as text trees. With
--one-page, each notice is short enough to print on one A4 page.

    export_tree.py ROOT DOCUMENTS [--one-page]"""
import os
import sys

root, documents = sys.argv[1], int(sys.argv[2])
items, paragraphs = (6, 3) if sys.argv[3:] == ["--one-page"] else (40, 20)

STYLESHEET = """<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="yes"/>
<xsl:template match="/">
<html><head><title><xsl:value-of select="notice/title"/></title>
<style>body { font-family: sans-serif; } table { border-collapse: collapse; } td { border: 1px solid #999; }</style>
</head><body><h1><xsl:value-of select="notice/title"/></h1>
<p><xsl:value-of select="notice/addressee"/> 様</p>
<table><xsl:for-each select="notice/items/item"><tr><td><xsl:value-of select="@code"/></td>
<td><xsl:value-of select="name"/></td><td><xsl:value-of select="format-number(amount, '#,##0')"/></td></tr>
</xsl:for-each></table>
<xsl:for-each select="notice/body/p"><p><xsl:value-of select="."/></p></xsl:for-each>
</body></html>
</xsl:template>
</xsl:stylesheet>
"""

os.makedirs(os.path.join(root, "common"), exist_ok=True)
with open(os.path.join(root, "common", "notice.xsl"), "w", encoding="utf-8") as out:
    out.write(STYLESHEET)

for number in range(documents):
    folder = os.path.join(root, "folder%02d" % (number % 20))
    os.makedirs(folder, exist_ok=True)
    styled = number % 4 != 3
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']
    if styled:
        lines.append('<?xml-stylesheet type="text/xsl" href="../common/notice.xsl"?>')
    lines.append("<notice>")
    lines.append("<title>通知書 第%d号</title>" % number)
    lines.append("<addressee>申請者 %d</addressee>" % number)
    lines.append("<items>")
    for item in range(items):
        lines.append('<item code="C%04d"><name>項目 %d の名称</name><amount>%d</amount></item>'
                     % (item, item, (number + 1) * (item + 7) * 113))
    lines.append("</items><body>")
    for paragraph in range(paragraphs):
        lines.append("<p>これは第%d号通知書の本文、第%d段落です。内容をご確認ください。</p>" % (number, paragraph))
    lines.append("</body></notice>")
    with open(os.path.join(folder, "notice%04d.xml" % number), "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
