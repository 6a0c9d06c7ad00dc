#!/usr/bin/env python3
"""Writes the ZIP extraction fuzzer's seed archives: one per method and per hostile shape."""
import zipfile
from pathlib import Path

here = Path(__file__).resolve().parent / "fuzz_zip_extraction"


def archive(name, members, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(here / name, "w", compression=method) as z:
        for member, data in members:
            z.writestr(member, data)


notice = "<?xml-stylesheet href='../style/a.xsl'?><notice>通知</notice>".encode()
archive("stored.zip", [("doc/", b""), ("doc/a.xml", notice)], zipfile.ZIP_STORED)
archive("deflate.zip", [("doc/a.xml", notice * 20), ("style/a.xsl", b"<xsl/>")])
archive("bzip2.zip", [("b.xml", notice * 5)], zipfile.ZIP_BZIP2)
archive("lzma.zip", [("l.xml", notice * 5)], zipfile.ZIP_LZMA)
archive("hostile_paths.zip", [("../../x.xml", b"a"), ("/abs/y.xml", b"b"), ("C:\\w\\z?.xml", b"c"),
                               ("same", b"1"), ("same", b"2"), ("same/under", b"3")])
archive("japanese_names.zip", [("公文書/通知.xml", notice)])

# A symlink member: its attributes say "link", its bytes name a target outside.
with zipfile.ZipFile(here / "symlink.zip", "w") as z:
    info = zipfile.ZipInfo("link")
    info.external_attr = (0o120777 << 16)
    info.create_system = 3
    z.writestr(info, "/etc/passwd")
    z.writestr("link/through.xml", b"x")

# The CRC-32 of the second member is wrong.
data = bytearray((here / "deflate.zip").read_bytes())
at = data.rfind(b"PK\x01\x02")
data[at + 16] ^= 0xFF
(here / "crc_mismatch.zip").write_bytes(bytes(data))
