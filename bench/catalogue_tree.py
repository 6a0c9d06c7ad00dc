#!/usr/bin/env python3
"""Writes the trees bench/catalogue.sh measures; a tree already complete is kept as it is.

catalogue_tree.py documents DIR   20,000 official-document-like XML files (~100 MB) in
                                  folders like extracted archives; half name a stylesheet
catalogue_tree.py wide DIR        100,000 small XML files in one folder
catalogue_tree.py hostile FILE MB one xml-stylesheet instruction followed by href='a'
                                  up to MB megabytes, and no "?"
catalogue_tree.py starts FILE MB  MB megabytes of xml-stylesheet instructions whose value
                                  opens but runs into the next one: <?xml-stylesheet href='?
catalogue_tree.py shift_jis FILE MB the hostile file in Shift_JIS, its value a Japanese
                                  letter: detection decodes all of it before the search
catalogue_tree.py comment FILE MB [utf-16]
                                  a document of MB megabytes whose prolog is one comment,
                                  followed by its xml-stylesheet instruction and the root
catalogue_tree.py zip ARCHIVE FILE... an archive of the files (deflate), each at its top
"""
import os
import random
import sys
import zipfile

SENTENCES = [
    "令和六年度の年金額は、法律の規定に基づき、前年度から二・七パーセントの引上げとなります。",
    "この通知書は、あなたの年金の支払額及び支払期月をお知らせするものです。",
    "本件処分に不服がある場合は、この通知を受け取った日の翌日から起算して三か月以内に審査請求をすることができます。",
    "健康保険・厚生年金保険被保険者資格取得確認及び標準報酬決定通知書を送付いたします。",
    "源泉徴収票の記載内容に誤りがある場合は、最寄りの年金事務所までお問い合わせください。",
    "事業主の皆様には、日頃より社会保険事業の運営にご理解とご協力を賜り、厚く御礼申し上げます。",
    "雇用保険被保険者資格喪失確認通知書（事業主通知用）の内容をご確認ください。",
    "電子申請により提出された届書について、審査が終了しましたのでお知らせします。",
    "標準報酬月額は三十二万円、標準賞与額は四十五万円として決定されました。",
    "なお、この処分の取消しの訴えは、処分があったことを知った日から六か月以内に提起することができます。",
]
NAMES = ["山田太郎", "佐藤花子", "鈴木一郎", "高橋美咲", "田中健太", "渡辺由美", "伊藤大輔", "中村明子"]
OFFICES = ["日本年金機構 新宿年金事務所", "厚生労働省 東京労働局", "全国健康保険協会 東京支部"]


def document(rng, size, with_stylesheet):
    head = ['<?xml version="1.0" encoding="UTF-8"?>']
    if with_stylesheet:
        head.append('<?xml-stylesheet type="text/xsl" href="style.xsl"?>')
    head.append('<DOC xmlns="http://www.e-gov.go.jp/kobunsho">')
    head.append(f'  <TITLE>{rng.choice(["年金額改定通知書", "資格取得確認通知書", "審査結果通知書"])}</TITLE>')
    head.append(f'  <ISSUER>{rng.choice(OFFICES)}</ISSUER>')
    head.append(f'  <ADDRESSEE>{rng.choice(NAMES)} 様</ADDRESSEE>')
    head.append(f'  <DATE era="令和" year="{rng.randint(1, 6)}" month="{rng.randint(1, 12)}"/>')
    head.append('  <BODY>')
    text = "\n".join(head)
    parts = [text]
    length = len(text.encode())
    while length < size:
        line = f'    <P n="{len(parts)}">{rng.choice(SENTENCES)}{rng.choice(SENTENCES)}</P>'
        parts.append(line)
        length += len(line.encode()) + 1
    parts.append('  </BODY>\n</DOC>\n')
    return "\n".join(parts).encode()


def write_documents(root):
    rng = random.Random(2024)
    count = 0
    for archive in range(100):
        for folder in ("通知書", "控え/年金", "控え/保険", "添付"):
            directory = os.path.join(root, f"申請{archive:04d}", folder)
            os.makedirs(directory, exist_ok=True)
            with open(os.path.join(directory, "style.xsl"), "wb") as out:
                out.write(b'<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"/>\n')
            for index in range(50):
                name = f"{rng.choice(['kk', 'nt', 'tsuchi'])}{archive:04d}{index:03d}.xml"
                with open(os.path.join(directory, name), "wb") as out:
                    out.write(document(rng, rng.randint(1000, 9000), count % 2 == 0))
                count += 1


def write_wide(root):
    os.makedirs(root, exist_ok=True)
    body = b'<?xml version="1.0" encoding="UTF-8"?>\n<?xml-stylesheet href="style.xsl"?>\n<DOC/>\n'
    for index in range(100000):
        with open(os.path.join(root, f"doc{index:06d}.xml"), "wb") as out:
            out.write(body)


def write_repeated(path, megabytes, head, piece):
    size = megabytes << 20
    body = head + piece * ((size - len(head)) // len(piece) + 1)
    with open(path, "wb") as out:
        out.write(body[:size])


def write_comment_prolog(path, megabytes, encoding):
    size = megabytes << 20
    head = '<?xml version="1.0"?>\n<!-- '
    tail = ' -->\n<?xml-stylesheet type="text/xsl" href="style.xsl"?>\n<DOC/>\n'
    piece = "通知書の控え comment "
    unit = len(piece.encode(encoding))
    mark = b"\xFF\xFE" if encoding == "utf-16-le" else b""
    fill = size - len(mark) - len((head + tail).encode(encoding))
    with open(path, "wb") as out:
        out.write(mark + head.encode(encoding))
        block = (piece * 4096).encode(encoding)
        written = 0
        while written + len(block) <= fill:
            out.write(block)
            written += len(block)
        rest = (fill - written) // unit
        out.write((piece * rest).encode(encoding))
        out.write(" ".encode(encoding) * ((fill - written - rest * unit) // len(" ".encode(encoding))))
        out.write(tail.encode(encoding))


def main():
    kind, target = sys.argv[1], sys.argv[2]
    done = target + ".complete"
    if os.path.exists(done):
        return
    if kind == "documents":
        write_documents(target)
    elif kind == "wide":
        write_wide(target)
    elif kind == "hostile":
        write_repeated(target, int(sys.argv[3]), b"<?xml-stylesheet ", b"href='a' ")
    elif kind == "starts":
        write_repeated(target, int(sys.argv[3]), b"", b"<?xml-stylesheet href='?")
    elif kind == "shift_jis":
        head = '<?xml version="1.0" encoding="Shift_JIS"?>\n<?xml-stylesheet '.encode("cp932")
        write_repeated(target, int(sys.argv[3]), head, "href='様' ".encode("cp932"))
    elif kind == "comment":
        encoding = "utf-16-le" if sys.argv[4:] == ["utf-16"] else "utf-8"
        write_comment_prolog(target, int(sys.argv[3]), encoding)
    elif kind == "zip":
        with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
            for member in sys.argv[3:]:
                archive.write(member, os.path.basename(member))
    open(done, "w").close()


main()
