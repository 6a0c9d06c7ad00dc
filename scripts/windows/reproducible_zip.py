#!/usr/bin/env python3
"""Writes a ZIP of a folder whose bytes depend only on the files' names and contents.

    reproducible_zip.py EPOCH ARCHIVE PARENT FOLDER

Every member of PARENT/FOLDER goes in under FOLDER/, in sorted order, dated EPOCH (seconds
since 1970, as `git log --format=%ct` gives it), with fixed permissions. Non-ASCII names are
marked as UTF-8 (bit 11), which Explorer reads.
"""
import os
import sys
import time
import zipfile


def main():
    epoch, archive, parent, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    # ZIP dates start in 1980 and carry no time zone: the commit's UTC time, as Explorer shows it.
    date = time.gmtime(max(epoch, 315532800))[:6]
    members = []
    for directory, subdirectories, files in os.walk(os.path.join(parent, folder)):
        subdirectories.sort()
        relative = os.path.relpath(directory, parent)
        members.append((relative.replace(os.sep, "/") + "/", None))
        for name in sorted(files):
            members.append((os.path.join(relative, name).replace(os.sep, "/"),
                            os.path.join(directory, name)))
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zip_file:
        for member, path in sorted(members):
            info = zipfile.ZipInfo(member, date_time=date)
            info.create_system = 3  # Unix, so that the permissions below are read
            if path is None:
                info.external_attr = (0o40755 << 16) | 0x10
                zip_file.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as content:
                    zip_file.writestr(info, content.read())


if __name__ == "__main__":
    main()
