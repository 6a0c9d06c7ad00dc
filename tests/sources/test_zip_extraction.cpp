/*
 * Runs extract_zip_archive against archives on disk and compares what lands in a directory, or the
 * failure text, with rows of expected results. Test slots fetch a row prepared by the matching
 * _data slot, get an archive either from the test data folder or by writing built members to
 * archive.zip, and extract it into "out". Both live in a temporary directory that init() creates
 * and cleanup() inspects and drops around every row, so rows share no files. Two helpers wrap the
 * usual call; tests that need a progress callback or a password call the extractor directly.
 * Failures are matched on their Japanese text, so rewording a message means changing the rows too.
 */
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "extraction_fixture.h"
#include "platform/native_path.h"
#include "sources/zip_extraction.h"
#include "zip_builder.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"

// Qt Test carries column values through the meta-type system, so types it does not know by itself
// are declared here before addColumn and QFETCH use them. The macro has to stand at global scope,
// which is why these lines come before the unnamed namespace.
Q_DECLARE_METATYPE(PathRules)
Q_DECLARE_METATYPE(std::vector<BuiltMember>)
Q_DECLARE_METATYPE(std::vector<std::size_t>)
Q_DECLARE_METATYPE(std::vector<std::uint32_t>)

namespace {

// The macro must expand to a string literal, since it is joined to "/zip/" by the compiler. The
// closing slash lets callers append a bare archive name.
const QString testdata_zip = QStringLiteral(ORVANE_TESTDATA_DIR "/zip/");
// Bit 11 of a member's general purpose flags (1 << 11 = 0x0800) says that its name is stored as
// UTF-8.
constexpr std::uint16_t utf8_flag = 0x0800;

// Compressible and varied enough to need many buffers of every decoder.
std::string large_text(std::size_t size) {
    // A fixed seed makes the text the same on every run, so a failing row can be repeated. A size
    // of 0 skips the loop and gives an empty string, which the empty LZMA rows rely on.
    std::string text;
    text.reserve(size);
    std::uint32_t state = 12345;
    while (text.size() < size) {
        // Unsigned arithmetic wraps at 2^32 by definition, so the sequence is the same on every
        // platform. The first step from 12345 gives 3554416254, and the first row therefore gets
        // the id 16254.
        state = state * 1103515245u + 12345u;
        text += "<row id=\"" + std::to_string(state % 100000) + "\">申請</row>\n";
    }
    // The last row usually runs past the requested size and is cut here, possibly inside a
    // multi-byte character. That does no harm, because the tests compare bytes and do not decode
    // the text.
    text.resize(size);
    return text;
}

// Lets one table column choose between the two LZMA endings. A member keeps its marker unless told
// otherwise, so true returns it unchanged; the rows for other methods pass false.
BuiltMember with_end_marker(BuiltMember member, bool end_marker) {
    return end_marker ? member : member.without_end_marker();
}

}  // namespace

// Extraction of whole archives: what reaches the directory, and what fails.
class ZipExtractionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work_;

    // Builds the path without creating anything; init() makes the folder. A test that looks into
    // it or plants something there depends on that having happened.
    QString out_dir() const { return work_->filePath(QStringLiteral("out")); }
    QString out(const QString& relative) const { return out_dir() + QLatin1Char('/') + relative; }

    // Takes an archive at any path and extracts it into "out" without a progress callback or
    // password. Calling it twice in one test writes into the same folder, so results of the first
    // call are still there for the second.
    Result<ExtractionReport> extract_file(const QString& archive,
                                          PathRules rules = PathRules::Posix) {
        // The extractor takes its paths as byte strings, so both go through encode_native_path
        // rather than toStdString, which would be UTF-8 whatever the platform's file functions
        // expect.
        return extract_zip_archive(encode_native_path(archive).toStdString(),
                                   encode_native_path(out_dir()).toStdString(), rules);
    }

    // Writes the members to archive.zip and extracts that file. directory_order holds indices into
    // members and sets what the central directory lists: {1, 0} lists two members in reverse, {0,
    // 0, 0} lists one member three times. Left empty, it keeps the order given.
    Result<ExtractionReport> extract(const std::vector<BuiltMember>& members,
                                     PathRules rules = PathRules::Posix,
                                     const std::vector<std::size_t>& directory_order = {}) {
        // The file lies beside "out", not in it, so it does not show up in the extracted tree.
        // cleanup() expects this very name; another name would fail its check.
        const QString archive = work_->filePath(QStringLiteral("archive.zip"));
        write_bytes(archive, build_zip(members, directory_order));
        return extract_file(archive, rules);
    }

    // Looks for a fragment, so a row can give as little as the member's name in brackets. An empty
    // fragment would match every failure text. QVERIFY2 returns from the function it stands in,
    // which is this helper: after a mismatch the test is marked as failed, but the calling slot
    // carries on with its next line.
    static void verify_failure(const Result<ExtractionReport>& extracted, const QString& expected) {
        QVERIFY2(!extracted, "extraction succeeded");
        const QString text = QString::fromStdString(extracted.failure());
        QVERIFY2(text.contains(expected), qPrintable(text));
    }

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees files of another.
    void init() {
        work_ = std::make_unique<QTemporaryDir>();
        // The folder has to exist before the test body runs: some tests plant links in it or ask
        // for the free space of its file system before they extract.
        QVERIFY(QDir(work_->path()).mkdir(QStringLiteral("out")));
    }

    // Runs after every row, including failed ones, which makes this check part of all tests in the
    // class. It is what catches a member that climbed out of "out" by one level.
    void cleanup() {
        // Nothing may ever appear beside the extraction directory.
        QStringList beside =
            QDir(work_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // Both names are taken off the list whether present or not; archive.zip is missing for
        // rows that read an archive from the test data folder.
        beside.removeAll(QStringLiteral("out"));
        beside.removeAll(QStringLiteral("archive.zip"));
        QVERIFY2(beside.isEmpty(), qPrintable(beside.join(QLatin1Char(','))));
        // Destroying the QTemporaryDir deletes the directory with its contents. If the check above
        // fails, this line is skipped and the next init() drops the old directory when it assigns
        // a new one.
        work_.reset();
    }

    // The peer's regression archives. Our own rules decide; where another reader differs:
    // - headers that contradict each other or the file (a local header that differs from
    //   its directory entry in name, method, CRC-32 or a size; entry counts; extra fields
    //   that overrun; a comment running past the end; a prefix before the archive; split
    //   archives) make an archive damaged, so it fails as a whole, even where that reader
    //   still got the data out;
    // - what does not touch the data is read as that reader reads it: bytes after the end
    //   record or after its comment (junk-at-end, testextrabytes,
    //   incons-archive-comment-shorter), a date that differs between the two headers
    //   (incons-central-date), a local Unicode Path field that differs from the name
    //   (incons-ef-local-dupe-utf8name, incons-ef-local-utf8name-ascii);
    // - incons-gap-before-eocd is extracted although that reader cannot find its
    //   directory: the gap lies between a complete directory and its end record, every
    //   header agrees and every CRC-32 holds, so nothing of it is damaged;
    // - a member without a name cannot become a file, and a NUL byte cannot be in one;
    // - a name without bit 11 that reads as code page 932 is taken as such, even when it
    //   was meant as code page 437 (the rows of test-cp437 whose bytes pair up into kanji
    //   or fall in the half-width katakana).
    void regression_archives_data() {
        QTest::addColumn<QString>("archive");
        // Entries ending in a slash are folders, others are files. For failing rows the list stays
        // empty and is not compared.
        QTest::addColumn<QStringList>("tree");  // what an extraction leaves
        QTest::addColumn<QString>("failure");   // part of the description; empty: success

        // The empty last column is what marks the row as a success. Rows are named after their
        // archive, so a single archive can be run by that name from the command line.
        const auto ok = [](const char* archive, const QStringList& tree) {
            QTest::newRow(archive) << QString::fromLatin1(archive) << tree << QString();
        };
        // Messages go through fromUtf8 because they are Japanese; fromLatin1 would turn each byte
        // into a character of its own and the search would fail.
        const auto fails = [](const char* archive, const char* failure) {
            QTest::newRow(archive)
                << QString::fromLatin1(archive) << QStringList() << QString::fromUtf8(failure);
        };

        ok("aaaaaaaa-stored.zip", {"aaaaaaaa.txt"});
        // An archive inside an archive stays a plain file; extraction does not go on into it.
        ok("bigzero-zip.zip", {"bigzero.zip"});
        ok("changing-size-muchl.zip", {"muchlonger", "new", "short"});
        ok("changing-size-muchlo.zip", {"muchlonger", "new", "short"});
        ok("changing-size-muchlonger.zip", {"muchlonger", "new", "short"});
        ok("changing-size.zip", {"muchlonger", "short"});
        ok("cm-default.zip",
           {"compressible", "large-compressible", "large-uncompressible", "uncompressible"});
        ok("encrypt-none.zip", {"encrypted", "plain"});
        ok("extra_field_align_1-0.zip", {"123"});
        ok("extra_field_align_1-ef_00.zip", {"1"});
        ok("extra_field_align_2-0.zip", {"12"});
        ok("extra_field_align_2-ef_00.zip", {"1"});
        ok("extra_field_align_3-0.zip", {"1"});
        ok("extra_field_align_3-ef_00.zip", {"1"});
        ok("extra_field_align_4-ff.zip", {"1"});
        // Both members have one name, so one file is left. Which content survives is checked by
        // duplicate_name_later_member_wins.
        ok("filename_duplicate.zip", {"test1"});
        ok("fileorder.zip", {"file1", "file2"});
        ok("firstsecond-split-deflated.zip", {"first", "second"});
        ok("firstsecond-split-stored.zip", {"first", "second"});
        ok("firstsecond.zip", {"firstsecond", "firstsecondstored"});
        ok("foo-stored.zip", {"foo"});
        ok("incons-archive-comment-shorter.zip", {"a"});
        ok("incons-central-date.zip", {"a"});
        ok("incons-central-file-comment-utf8-ascii.zip", {"test"});
        ok("incons-ef-local-dupe-utf8name.zip", {"test"});
        ok("incons-ef-local-utf8name-ascii.zip", {"test"});
        ok("incons-ef-local-dupe-utf8comment.zip", {"test"});
        ok("incons-ef-local-dupe-zip64-v2.zip", {"-"});
        ok("incons-ef-local-id.zip", {"a"});
        ok("incons-eocd64-gap.zip", {"-"});
        ok("incons-eocd64.zip", {"-"});
        ok("incons-gap-before-cd.zip", {"test"});
        ok("incons-gap-before-eocd.zip", {"test"});
        ok("incons-gap-before-local.zip", {"test1", "test2"});
        ok("incons-streamed-2.zip", {"-"});
        ok("incons-streamed.zip", {"-"});
        ok("incons-trailing-garbage.zip", {"test"});
        ok("junk-at-end.zip", {"test", "testdir/", "testdir/test2"});
        ok("lzma-no-eos.zip", {"testfile-with-eos.data"});
        ok("manyfiles-zip.zip",
           {"manyfiles-133000.zip", "manyfiles-65536.zip", "manyfiles-fewer.zip",
            "manyfiles-more.zip", "manyfiles-zip64-modulo.zip", "manyfiles-zip64.zip",
            "manyfiles.zip"});
        ok("mtime-default.zip", {"abac-repeat.txt"});
        ok("mtime-dstpoint-deflated.zip", {"abac-repeat.txt"});
        ok("mtime-dstpoint.zip", {"abac-repeat.txt"});
        ok("mtime-post-dstpoint-deflated.zip", {"abac-repeat.txt"});
        ok("mtime-post-dstpoint.zip", {"abac-repeat.txt"});
        ok("mtime-pre-dstpoint-deflated.zip", {"abac-repeat.txt"});
        ok("mtime-pre-dstpoint.zip", {"abac-repeat.txt"});
        ok("rename_ok.zip", {"file1", "file3", "file4", "notfile2"});
        ok("stored-no-eos.zip", {"testfile-with-eos.data"});
        ok("streamed-zip64.zip", {"-"});
        ok("streamed.zip", {"-"});
        // The list has more entries than there are names, because two names contain a separator.
        // The one with a slash before its "0" gives the folder ending in "-./" and the file "0"
        // inside it; the one with a backslash after "[" likewise gives a folder and a file.
        // Sixteen bytes that pair up as code page 932 come out as eight kanji.
        const QStringList cp437_names = {
            QString::fromUtf8("\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f\x10"),
            QString::fromUtf8("\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f "),
            QString::fromUtf8("!\"#$%&'()*+,-./"),
            QString::fromUtf8("!\"#$%&'()*+,-./0"),
            QString::fromUtf8("123456789:;<=>?@"),
            QString::fromUtf8("ABCDEFGHIJKLMNOP"),
            // "\\" separates, as the archivers of the system that wrote it read it.
            QString::fromUtf8("QRSTUVWXYZ[/"),
            QString::fromUtf8("QRSTUVWXYZ[/]^_`"),
            QString::fromUtf8("abcdefghijklmnop"),
            QString::fromUtf8("qrstuvwxyz{|}~\x7f"
                              "Ç"),
            QString::fromUtf8("üéâäàåçêëèïîìÄÅÉ"),
            QString::fromUtf8("葬灯楓利劒屆撼泛"),
            QString::fromUtf8("｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰ"),
            QString::fromUtf8("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀ"),
            QString::fromUtf8("ﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐ"),
            QString::fromUtf8("╤╥╙╘╒╓╫╪┘┌█▄▌▐▀α"),
            QString::fromUtf8("ßΓπΣσµτΦΘΩδ∞φε∩≡"),
            QString::fromUtf8("±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0\u00a0"),
        };
#ifdef Q_OS_WIN
        // Windows names hold no control characters, so the first member's path cannot be made.
        fails("test-cp437.zip", "を作れません");
        // The same names are used by this archive, so it fails on Windows with the same message
        // and shares cp437_names elsewhere.
        fails("test-cp437-comment-utf-8.zip", "を作れません");
#else
        ok("test-cp437.zip", cp437_names);
        ok("test-cp437-comment-utf-8.zip", cp437_names);
#endif
        ok("test-cp437-fc.zip", {"testfile.txt"});
        ok("test-cp437-fc-utf-8-filename.zip", {QString::fromUtf8("ÄÖÜßäöü")});
        ok("test-utf8-unmarked.zip", {QString::fromUtf8("ÄÖÜäöüßćçĉéèêëē")});
        ok("test-utf8.zip", {QString::fromUtf8("ÄÖÜäöüßćçĉéèêëē")});
        ok("test.zip", {"test", "testdir/", "testdir/test2"});
        ok("test2.zip", {"testfile.txt"});
        ok("test_open_multiple.zip", {"stuff"});
        ok("testbuffer.zip", {"teststring.txt"});
        ok("testbuffer_reopen.zip", {"newfile.txt", "teststring.txt"});
        ok("testbzip2.zip", {"abac-repeat.txt"});
        ok("testchanged.zip", {"file1", "file2", "file3", "file4"});
        ok("testchangedlocal.zip", {"file1", "file2", "file3", "file4"});
        ok("testcomment.zip", {"file1", "file2", "file3", "file4"});
        ok("testcomment13.zip", {"file1", "file3"});
        ok("testcommentremoved.zip", {"file1", "file2", "file3", "file4"});
        ok("testdeflated.zip", {"abac-repeat.txt"});
        ok("testdeflated2.zip", {"abac-repeat.txt", "abac-repeat2.txt"});
        ok("testdir.zip", {"testdir-noslash/", "testdir/"});
        // Success with an empty tree: an archive that yields no files is not a failure.
        ok("testempty.zip", {});
        ok("testextrabytes.zip", {"testfile.txt"});
        ok("testfile-UTF8.zip", {QString::fromUtf8("ÄÖÜßäöü")});
        ok("testfile-cp437.zip", {QString::fromUtf8("üéâäàåçêëèïîìÄÅÉ")});
        ok("testfile-ef.zip", {"testfile.txt"});
        ok("testfile-long-comment.zip", {"testfile.txt"});
        ok("testfile-lzma.zip", {"abac-repeat.txt"});
        ok("testfile-plus-extra.zip", {"testfile.txt"});
        ok("testfile-stored-dos.zip", {"abac-repeat.txt"});
        ok("testfile-torrentzip-modified.zip", {"testfile.txt"});
        ok("testfile-torrentzip.zip", {"testfile.txt"});
        ok("testfile.zip", {"testfile.txt"});
        ok("testfile0.zip", {"testfile.txt"});
        ok("testfile2014.zip", {"testfile.txt"});
        ok("teststdin.zip", {"teststring.txt"});
        ok("teststored.zip", {"abac-repeat.txt"});
        ok("utf-8-standardization-input.zip", {QString::fromUtf8("ibm437-üéâäàåçêëè.txt")});
        ok("utf-8-standardization-output.zip", {QString::fromUtf8("ibm437-üéâäàåçêëè.txt")});
        ok("zip-in-archive-comment.zip", {"test"});
        ok("zip64-3mf.zip", {"-"});
        ok("zip64-in-archive-comment.zip", {"testfile.txt"});
        ok("zip64.zip", {"-"});
        ok("zipcmp_zip_dir.zip",
           {"00-empty-dir/", "dir-with-file/", "dir-with-file/a", "empty-dir/"});

        // Not an archive, or cut short.
        fails("bogus.zip", "ZIPファイルではないか");
        fails("testfile-truncated.zip", "ZIPファイルではないか");
        fails("incons-eocd-magic-bad.zip", "ZIPファイルではないか");
        fails("incons-central-magic-bad.zip", "ZIPファイルではないか");
        fails("incons-central-magic-bad2.zip", "ZIPファイルではないか");
        fails("junk-at-start.zip", "ZIPファイルではないか");
        fails("multidisk.zip", "分割されたZIPファイル");
        // Headers that contradict each other or the file.
        fails("incons-local-magic-bad.zip", "「a」: ローカルヘッダーがありません");
        fails("incons-local-filename-long.zip",
              "「a」: ローカルヘッダーが中央ディレクトリに重なっています");
        fails("incons-central-compsize-larger-toolarge.zip",
              "「a」: ローカルヘッダーが中央ディレクトリと一致しません");
        fails("incons-zip64-checkcons-overflow.zip",
              "「A」: データが中央ディレクトリに重なっています");
        // These rows expect the general message for a damaged archive, which names no member,
        // unlike the rows above it. Moving a check so that it reports a member instead would need
        // the row moved too.
        for (const char* archive : {"extra_field_align_1-ef_ff.zip",
                                    "extra_field_align_1-ff.zip",
                                    "extra_field_align_2-ef_ff.zip",
                                    "extra_field_align_2-ff.zip",
                                    "extra_field_align_3-ef_ff.zip",
                                    "extra_field_align_3-ff.zip",
                                    "incons-archive-comment-longer.zip",
                                    "incons-cdoffset.zip",
                                    "incons-cdsize-large.zip",
                                    "incons-cdsize-small.zip",
                                    "incons-central-compression-method.zip",
                                    "incons-central-compsize-larger.zip",
                                    "incons-central-compsize-smaller.zip",
                                    "incons-central-crc.zip",
                                    "incons-central-file-comment-longer.zip",
                                    "incons-central-file-comment-shorter.zip",
                                    "incons-central-size-larger.zip",
                                    "incons-ef-central-size-wrong.zip",
                                    "incons-ef-local-dupe-zip64-v1.zip",
                                    "incons-ef-local-id-size.zip",
                                    "incons-ef-local-size.zip",
                                    "incons-file-count-high.zip",
                                    "incons-file-count-low.zip",
                                    "incons-file-count-overflow.zip",
                                    "incons-local-compression-method.zip",
                                    "incons-local-compsize-larger.zip",
                                    "incons-local-compsize-smaller.zip",
                                    "incons-local-crc.zip",
                                    "incons-local-filename-missing.zip",
                                    "incons-local-filename-short.zip",
                                    "incons-local-filename.zip",
                                    "incons-local-size-larger.zip"}) {
            fails(archive, "ZIPファイルが壊れています");
        }
        // Damaged data.
        fails("gap.zip", "「gap」: CRC-32が一致しません");
        fails("gap-add.zip", "「gap」: CRC-32が一致しません");
        fails("gap-delete.zip", "「gap」: CRC-32が一致しません");
        fails("gap-replace.zip", "「gap」: CRC-32が一致しません");
        fails("incons-data.zip", "「a」: CRC-32が一致しません");
        // The data is refused for its length here, not for its CRC-32, so the expected text
        // differs from the rows above.
        fails("incons-stored-size.zip", "「test」: 展開したサイズが記録と一致しません");
        fails("testbzip2broken.zip", "「abac-repeat.txt」: データが壊れています");
        // Encrypted members, PKWARE and AES, without a password (password_data gives them one).
        const char* password_request = "パスワード付きのZIPファイルです。";
        // The request text is expected even for damaged encrypted archives, as the missing
        // password is noticed before their data is looked at.
        fails("broken.zip", password_request);
        fails("empty-pkware.zip", password_request);
        fails("encrypt-1234.zip", password_request);
        fails("hmac-error.zip", password_request);
        for (const char* archive :
             {"encrypt-aes128-noentropy.zip", "encrypt-aes128.zip", "encrypt-aes192-noentropy.zip",
              "encrypt-aes192.zip", "encrypt-aes256-noentropy.zip", "encrypt-aes256.zip",
              "encrypt-pkware-noentropy-2.zip", "encrypt-pkware-noentropy.zip", "encrypt.zip",
              "encrypt_plus_extra.zip", "encrypt_plus_extra_modified_c.zip",
              "encrypt_plus_extra_modified_l.zip"}) {
            fails(archive, password_request);
        }
        // Methods we do not decode.
        fails("testfile-xz.zip", "「abac-repeat.txt」: 圧縮方式 xz（95）には対応していません");
        fails("testfile-zstd.zip",
              "「abac-repeat.txt」: 圧縮方式 Zstandard（93）には対応していません");
        // Names that cannot become files.
        fails("filename_empty.zip", "ファイルのパスを作れません");
        fails("filename_duplicate_empty.zip", "ファイルのパスを作れません");
        fails("incons-filename-nul-byte.zip", "NUL文字");
    }

    // Splits on the failure column: an empty one demands success and an exact tree, a filled one
    // demands a failure containing that text.
    void regression_archives() {
        QFETCH(QString, archive);
        QFETCH(QStringList, tree);
        QFETCH(QString, failure);
        const auto result = extract_file(testdata_zip + archive);
        if (failure.isEmpty()) {
            QVERIFY2(result, result.failure().c_str());
            // tree_of is compared element by element, so the expected list is sorted first. That
            // leaves the rows above free to list names in any order, such as folders before or
            // after files.
            QStringList sorted = tree;
            sorted.sort();
            QCOMPARE(tree_of(out_dir()), sorted);
        } else {
            verify_failure(result, failure);
        }
    }

    // Each compressed member against the same data stored in a twin archive.
    void decoded_content_matches_stored_twin_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("twin");
        QTest::addColumn<QString>("member");
        QTest::newRow("lzma with end marker") << "testfile-lzma.zip"
                                              << "testfile-stored-dos.zip"
                                              << "abac-repeat.txt";
        QTest::newRow("lzma without end marker") << "lzma-no-eos.zip"
                                                 << "stored-no-eos.zip"
                                                 << "testfile-with-eos.data";
        QTest::newRow("bzip2") << "testbzip2.zip"
                               << "teststored.zip"
                               << "abac-repeat.txt";
        QTest::newRow("deflate") << "testdeflated.zip"
                                 << "teststored.zip"
                                 << "abac-repeat.txt";
    }

    // Extracts the compressed archive, keeps the bytes in memory, then extracts the stored twin to
    // the same path and compares. The stored member needs no decoder, so it serves as the
    // reference.
    void decoded_content_matches_stored_twin() {
        QFETCH(QString, archive);
        QFETCH(QString, twin);
        QFETCH(QString, member);
        QVERIFY(extract_file(testdata_zip + archive));
        const QByteArray decoded = content_of(out(member));
        // Without removing the first result, a second extraction that wrote nothing would leave it
        // in place and the decoded data would be compared with itself.
        QVERIFY(QFile::remove(out(member)));
        QVERIFY(extract_file(testdata_zip + twin));
        QCOMPARE(decoded, content_of(out(member)));
        // Two empty results would compare as equal, so the data must also hold something.
        QVERIFY(!decoded.isEmpty());
    }

    // Progress comes before the first member and after each; a false answer stops at once.
    void progress_reports_and_stops_data() {
        // Reports are numbered from 0, which comes before the first member. With three members
        // there are four possible reports, 0 to 3.
        QTest::addColumn<int>("stop_at");  // the report that answers false; -1: none
        QTest::addColumn<QStringList>("extracted");
        QTest::newRow("to the end") << -1 << QStringList{"a.xml", "b.xml", "c.xml"};
        QTest::newRow("before the first member") << 0 << QStringList{};
        QTest::newRow("after the second") << 2 << QStringList{"a.xml", "b.xml"};
        // A stop at report 3 comes when all three files are already written, yet it still counts
        // as stopped and gives a failure.
        QTest::newRow("after the last") << 3 << QStringList{"a.xml", "b.xml", "c.xml"};
    }
    void progress_reports_and_stops() {
        QFETCH(int, stop_at);
        QFETCH(QStringList, extracted);
        const QString archive = work_->filePath(QStringLiteral("archive.zip"));
        write_bytes(archive, build_zip({{"a.xml", "1"}, {"b.xml", "2"}, {"c.xml", "3"}}));
        std::vector<std::pair<std::size_t, std::size_t>> reports;
        // Called directly because the helpers pass no callback.
        const auto result = extract_zip_archive(
            encode_native_path(archive).toStdString(), encode_native_path(out_dir()).toStdString(),
            PathRules::Posix, [&](std::size_t done, std::size_t members) {
                // The report is recorded before the answer is given, so the one that stops the
                // extraction is counted as well.
                reports.emplace_back(done, members);
                // done starts at 0, so a stop_at of -1 matches no report and the extraction runs
                // to its end.
                return static_cast<int>(done) != stop_at;
            });
        QCOMPARE(static_cast<bool>(result), stop_at < 0);
        // A stop is returned as a failure with its own fixed text, which lets a caller tell it
        // from a real error. A successful result has an empty failure text.
        QCOMPARE(result.failure(),
                 stop_at < 0 ? std::string() : std::string(extraction_stopped_text));
        // Files written before the stop remain; removing them is not the extractor's part.
        QCOMPARE(QDir(out_dir()).entryList(QDir::Files, QDir::Name), extracted);
        const std::size_t last = stop_at < 0 ? 3 : static_cast<std::size_t>(stop_at);
        // Stopping at report 2 gives reports 0, 1 and 2, so three of them. Any more would mean the
        // extraction went on after a false answer. The loop below also checks that the total stays
        // 3 in each report.
        QCOMPARE(reports.size(), last + 1);
        for (std::size_t i = 0; i < reports.size(); ++i) {
            QCOMPARE(reports[i], std::make_pair(i, std::size_t{3}));
        }
    }

    void duplicate_name_later_member_wins() {
        QVERIFY(extract_file(testdata_zip + QStringLiteral("filename_duplicate.zip")));
        QCOMPARE(content_of(out(QStringLiteral("test1"))), QByteArray("test2\n"));
    }

    // Parent steps, leading slashes and drive letters are dropped from a name instead of failing
    // the archive, and the rest lands below "out".
    void names_reaching_outside_land_inside_data() {
        QTest::addColumn<QByteArray>("name");
        // The rules are an argument and do not follow from the system the test runs on, so the
        // Windows rows run on Linux too.
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QString>("landing");
        QTest::newRow("two parents") << QByteArray("../../x") << PathRules::Posix << "x";
        QTest::newRow("absolute") << QByteArray("/abs") << PathRules::Posix << "abs";
        // The parent step is left out, not resolved: "/tmp/../etc/x" becomes tmp/etc/x, where
        // resolving it would give etc/x.
        QTest::newRow("absolute deep")
            << QByteArray("/tmp/../etc/x") << PathRules::Posix << "tmp/etc/x";
        QTest::newRow("drive") << QByteArray("C:/x") << PathRules::Posix << "x";
        QTest::newRow("windows parents") << QByteArray("..\\..\\x") << PathRules::Windows << "x";
        QTest::newRow("windows drive") << QByteArray("C:\\..\\x") << PathRules::Windows << "x";
        // The three characters Windows does not allow in names become underscores one by one, and
        // the dot at the end goes: a<b>?.txt. turns into a_b__.txt.
        QTest::newRow("windows characters")
            << QByteArray("d/a<b>?.txt.") << PathRules::Windows << "d/a_b__.txt";
    }

    void names_reaching_outside_land_inside() {
        QFETCH(QByteArray, name);
        QFETCH(PathRules, rules);
        QFETCH(QString, landing);
        QVERIFY(extract({{name.toStdString(), "inside"}}, rules));
        QCOMPARE(content_of(out(landing)), QByteArray("inside"));
        // cleanup() checks that nothing appeared beside the directory.
    }

    void symlink_member_becomes_regular_file() {
        // An archive stores a link's target as the member's data. Writing those bytes to a regular
        // file keeps the content visible without creating a link that later members could go
        // through.
        QVERIFY(extract({BuiltMember("link", "../outside").as_symlink()}));
        QCOMPARE(tree_of(out_dir()), QStringList{"link"});
        QCOMPARE(content_of(out(QStringLiteral("link"))), QByteArray("../outside"));
    }

    // An earlier member must not be able to prepare the way for a later one.
    void earlier_member_cannot_redirect_later_data() {
        QTest::addColumn<std::vector<BuiltMember>>("members");
        QTest::addColumn<QString>("failure");
        // The link was written as a regular file, so "d" is no folder when "d/x" needs it as one.
        // The failure is therefore the same as for the plain file in the next row.
        QTest::newRow("symlink member, then a member through it")
            << std::vector<BuiltMember>{BuiltMember("d", "/tmp").as_symlink(), {"d/x", "payload"}}
            << "「d」がフォルダではないため";
        QTest::newRow("file, then a member through it")
            << std::vector<BuiltMember>{{"d", "file"}, {"d/x", "payload"}}
            << "「d」がフォルダではないため";
        // A trailing slash makes the member a folder. An existing file is not replaced by it.
        QTest::newRow("file, then the same path as a directory")
            << std::vector<BuiltMember>{{"d", "file"}, {"d/", ""}} << "「d」がフォルダではないため";
        QTest::newRow("directory, then the same path as a file")
            << std::vector<BuiltMember>{{"d/", ""}, {"d", "payload"}}
            << "「d」はフォルダとして既にあるため";
        // The folders a and a/b have no entries of their own; they come into being for a/b/c and
        // block a file of that name just as a listed folder does.
        QTest::newRow("nested directory, then a file over it")
            << std::vector<BuiltMember>{{"a/b/c", "x"}, {"a/b", "payload"}}
            << "「a/b」はフォルダとして既にあるため";
    }

    void earlier_member_cannot_redirect_later() {
        QFETCH(std::vector<BuiltMember>, members);
        QFETCH(QString, failure);
        verify_failure(extract(members), failure);
    }

    // Whatever is found in the directory, a link is never followed.
    void planted_symlink_is_not_followed_data() {
        // The three rows tell two positions apart. A link in the middle of a path is reported as
        // not being a folder, even though it leads to one; a link at the end is reported as a
        // symbolic link.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("failure");
        QTest::newRow("through a link to a folder")
            << QByteArray("to_folder/x") << "「to_folder」がフォルダではないため";
        QTest::newRow("onto a link to a file")
            << QByteArray("to_file") << "「to_file」はシンボリックリンクのため";
        QTest::newRow("onto a link to a folder")
            << QByteArray("to_folder") << "「to_folder」はシンボリックリンクのため";
    }

    void planted_symlink_is_not_followed() {
        QFETCH(QByteArray, name);
        QFETCH(QString, failure);
        // Comes before anything is planted, so a skipped row leaves nothing to take away.
        QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
        // The link targets lie in a second temporary directory. A followed link would change
        // something there, out of sight of cleanup(), so this test checks the targets itself.
        QTemporaryDir elsewhere;
        const QString folder = elsewhere.filePath(QStringLiteral("folder"));
        const QString file = elsewhere.filePath(QStringLiteral("file"));
        QVERIFY(QDir().mkdir(folder));
        write_bytes(file, "kept");
        // Both links are planted for every row, so each run also shows that the link not named by
        // the member leads to no harm.
        for (const auto& [target, link] : {std::pair{folder, QStringLiteral("to_folder")},
                                           std::pair{file, QStringLiteral("to_file")}}) {
            QVERIFY(platform::test_support::make_symbolic_link(
                encode_native_path(target).toStdString(),
                encode_native_path(out(link)).toStdString()));
        }
        verify_failure(extract({{name.toStdString(), "payload"}}), failure);
        // The failure text alone would not prove that nothing was written, so the folder must
        // still be empty and the file must still hold its old bytes.
        QVERIFY(QDir(folder).isEmpty());
        QCOMPARE(content_of(file), QByteArray("kept"));
        // Windows removes a link to a folder as a folder.
        QVERIFY(QFile::remove(out(QStringLiteral("to_folder"))) ||
                QDir().rmdir(out(QStringLiteral("to_folder"))));
        QVERIFY(QFile::remove(out(QStringLiteral("to_file"))));
    }

    void same_path_later_member_overwrites_data() {
        QTest::addColumn<std::vector<BuiltMember>>("members");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("same name") << std::vector<BuiltMember>{{"x", "first"}, {"x", "second"}}
                                   << "x" << QByteArray("second");
        // "./dir//x" loses its dot and its empty part and becomes dir/x, so it overwrites the
        // first member. "../dir/y" lands in the same folder and must leave x alone.
        QTest::newRow("names that lead to one path")
            << std::vector<BuiltMember>{{"dir/x", "first"},
                                        {"./dir//x", "second"},
                                        {"../dir/y", "y"}}
            << "dir/x" << QByteArray("second");
        // Writing the three new bytes over the old file without truncating it would leave "2nduch
        // longer first content".
        QTest::newRow("shorter content truncates")
            << std::vector<BuiltMember>{{"x", "a much longer first content"}, {"x", "2nd"}} << "x"
            << QByteArray("2nd");
    }

    void same_path_later_member_overwrites() {
        QFETCH(std::vector<BuiltMember>, members);
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QVERIFY(extract(members));
        QCOMPARE(content_of(out(path)), content);
    }

    // Archives as the archivers of other desktops write them: each lands as their own
    // archivers show it, and nothing of one member is lost to another.
    void archives_from_other_desktops_data() {
        // The tree and contents of these rows are compared without sorting, so they must be
        // written in the order tree_of returns.
        QTest::addColumn<std::vector<BuiltMember>>("members");
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("contents");  // of the tree's files, in its order
        // "written <- as the archive names it", for each member written under another name.
        QTest::addColumn<QStringList>("renamed");
        const std::string nfd = "\xe3\x83\x86\xe3\x82\x99\xe3\x83\xbc\xe3\x82\xbf";  // データ, NFD
        // The expected names are in composed form and the renamed column is empty, so composing a
        // name does not count as renaming. The __MACOSX folder and the "._" files hold resource
        // data of the other members; they are left out without a report.
        QTest::newRow("macOS Archive Utility: NFD names, AppleDouble data")
            << std::vector<BuiltMember>{{nfd + "/", ""},
                                        {nfd + "/通知.xml", "notice"},
                                        {"__MACOSX/", ""},
                                        {"__MACOSX/" + nfd + "/._通知.xml", "resource"},
                                        {nfd + "/._通知.xml", "resource"}}
            << PathRules::Posix << QStringList{"データ/", "データ/通知.xml"}
            << QStringList{"notice"} << QStringList{};
        // Both names compose to b_が.xml. The first member gets it and the second gets " (2)"
        // before the extension. In the tree the numbered name comes first, because a space sorts
        // before a dot, and so "nfd" precedes "nfc" in the contents.
        QTest::newRow("NFC and NFD twins both kept")
            << std::vector<BuiltMember>{{"b_\xe3\x81\x8c.xml", "nfc"},
                                        {"b_\xe3\x81\x8b\xe3\x82\x99.xml", "nfd"}}
            << PathRules::Posix << QStringList{"b_が (2).xml", "b_が.xml"}
            << QStringList{"nfd", "nfc"}
            << QStringList{QStringLiteral("b_が (2).xml <- b_か\u3099.xml")};
        // The third name differs from the second only by "./", so it leads to the twin's path and
        // overwrites it instead of becoming " (3)". The single report carries the archived name of
        // the last member written there.
        QTest::newRow("a twin given twice is one file, reported once")
            << std::vector<BuiltMember>{{"b_\xe3\x81\x8c.xml", "nfc"},
                                        {"b_\xe3\x81\x8b\xe3\x82\x99.xml", "nfd"},
                                        {"./b_\xe3\x81\x8b\xe3\x82\x99.xml", "nfd again"}}
            << PathRules::Posix << QStringList{"b_が (2).xml", "b_が.xml"}
            << QStringList{"nfd again", "nfc"}
            << QStringList{QStringLiteral("b_が (2).xml <- ./b_か\u3099.xml")};
        // Backslashes separate folders under the Posix rules as well, and that is not reported as
        // a renaming.
        QTest::newRow(".NET and PowerShell 5: backslash separators")
            << std::vector<BuiltMember>{{"通知書\\doc.xml", "doc"}, {"通知書\\様式\\s.xsl", "xsl"}}
            << PathRules::Posix
            << QStringList{"通知書/", "通知書/doc.xml", "通知書/様式/", "通知書/様式/s.xsl"}
            << QStringList{"doc", "xsl"} << QStringList{};
        // Windows file systems normally ignore letter case, so the second file would overwrite the
        // first there. The Windows rules number it on every system, and the match is made on names
        // rather than on what the disk does.
        QTest::newRow("Windows: letter case twins both kept")
            << std::vector<BuiltMember>{{"UPPER.xml", "upper case"}, {"upper.xml", "lower case"}}
            << PathRules::Windows << QStringList{"UPPER.xml", "upper (2).xml"}
            << QStringList{"upper case", "lower case"} << QStringList{"upper (2).xml <- upper.xml"};
        // Windows reserves "aux" as a device name, in folders too. The underscore is added to that
        // part alone, while the report gives the whole path before and after.
        QTest::newRow("Windows: a device name as a folder")
            << std::vector<BuiltMember>{{"aux/a.xml", "a"}} << PathRules::Windows
            << QStringList{"aux_/", "aux_/a.xml"} << QStringList{"a"}
            << QStringList{"aux_/a.xml <- aux/a.xml"};
        const std::string kanji100 = [] {
            std::string name;
            for (int i = 0; i < 100; ++i) {
                name += "申";
            }
            return name;
        }();
        // Linux allows 255 bytes in a name. A kanji here takes 3 bytes in UTF-8, so 100 of them
        // and ".xml" need 304. 83 kanji give 249 + 4 = 253, while 84 would give 256. The cut falls
        // between characters and keeps the extension.
        QTest::newRow("a Windows name too long for Linux is shortened, the rest extracted")
            << std::vector<BuiltMember>{{kanji100 + ".xml", "long"}, {"b.xml", "b"}}
            << PathRules::Posix << QStringList{"b.xml", QString(83, QChar(0x7533)) + ".xml"}
            << QStringList{"b", "long"}
            << QStringList{QString(83, QChar(0x7533)) + ".xml <- " +
                           QString::fromStdString(kanji100) + ".xml"};
    }
    void archives_from_other_desktops() {
        QFETCH(std::vector<BuiltMember>, members);
        QFETCH(PathRules, rules);
        QFETCH(QStringList, tree);
        QFETCH(QStringList, contents);
        QFETCH(QStringList, renamed);
        const Result<ExtractionReport> extracted = extract(members, rules);
        QVERIFY2(extracted, extracted.failure().c_str());
        QCOMPARE(tree_of(out_dir()), tree);
        QStringList found;
        // Walks the expected tree, already known to equal the real one, and reads its files in
        // that order; folders are skipped, so contents has fewer entries than tree.
        for (const QString& entry : tree) {
            if (!entry.endsWith('/')) {
                found << QString::fromUtf8(content_of(out(entry)));
            }
        }
        QCOMPARE(found, contents);
        QStringList reported;
        // Compares the whole list with its order, so an unexpected or repeated report fails the
        // row as well.
        for (const RenamedMember& member : extracted->renamed) {
            reported << QString::fromStdString(member.written + " <- " + member.archived);
        }
        QCOMPARE(reported, renamed);
    }

    // "Later" is the directory's order, not the order of the data in the file.
    void directory_order_decides() {
        // The order {1, 0} lists "stored second" first and "stored first" last. The last one
        // listed wins, although its data comes first in the file.
        QVERIFY(extract({{"x", "stored first"}, {"x", "stored second"}}, PathRules::Posix, {1, 0}));
        QCOMPARE(content_of(out(QStringLiteral("x"))), QByteArray("stored first"));
    }

    // A ZIP bomb makes many entries of one stretch of data; nothing of it is extracted.
    void overlapping_members_are_refused_data() {
        QTest::addColumn<std::vector<BuiltMember>>("members");
        QTest::addColumn<std::vector<std::size_t>>("directory_order");
        QTest::addColumn<QString>("failure");
        // One mebibyte of zeros deflates to very little, so listing it several times gives a large
        // output from a small archive.
        const std::string zeros(1 << 20, '\0');
        // All three entries point at the same local header. They are refused even though the
        // shared name would leave just one file.
        QTest::newRow("one member's data under three entries of the same name")
            << std::vector<BuiltMember>{{"zeros.bin", zeros, 8}}
            << std::vector<std::size_t>{0, 0, 0}
            << "「zeros.bin」: データが他のメンバーのデータと重なっています";
        // The real data has 4 bytes and the record says 40, so the claimed range runs 36 bytes on,
        // into the local header of b.xml. The message names the second member, whose place is
        // already taken.
        QTest::newRow("the first entry's data spans the second entry")
            << std::vector<BuiltMember>{BuiltMember("a.xml", "aaaa")
                                            .with_recorded_compressed_size(40),
                                        {"b.xml", "b"}}
            << std::vector<std::size_t>{}
            << "「b.xml」: データが他のメンバーのデータと重なっています";
        // The last member has no successor to collide with; its claimed 20 bytes run past its data
        // into the directory instead, which has its own message.
        QTest::newRow("data running into the central directory")
            << std::vector<BuiltMember>{{"a.xml", "<a/>"},
                                        BuiltMember("b.xml", "bbbb")
                                            .with_recorded_compressed_size(20)}
            << std::vector<std::size_t>{} << "「b.xml」: データが中央ディレクトリに重なっています";
    }

    void overlapping_members_are_refused() {
        QFETCH(std::vector<BuiltMember>, members);
        QFETCH(std::vector<std::size_t>, directory_order);
        QFETCH(QString, failure);
        verify_failure(extract(members, PathRules::Posix, directory_order), failure);
        // The ranges are compared before the first write, so even members in order are not left
        // behind.
        QCOMPARE(tree_of(out_dir()), QStringList());
    }

    // The local header must agree with the directory; a member followed by a data
    // descriptor (bit 3) may leave its values there as zero or the Zip64 marker.
    void local_header_values_data() {
        QTest::addColumn<std::uint16_t>("flags");
        // The CRC-32, compressed size and size are judged one by one: a row with two acceptable
        // zeros is still refused for its third value.
        QTest::addColumn<std::vector<std::uint32_t>>("local");  // CRC-32, compressed size, size
        QTest::addColumn<bool>("refused");
        const std::uint32_t crc = 0x54610012u;  // of "<doc/>"
        // Bit 3 announces that the real values follow the data, because a writer that streams does
        // not know them when it writes the local header.
        const std::uint16_t descriptor = 0x0008;
        QTest::newRow("descriptor, zeros")
            << descriptor << std::vector<std::uint32_t>{0, 0, 0} << false;
        QTest::newRow("descriptor, zip64 markers")
            << descriptor << std::vector<std::uint32_t>{0, 0xFFFFFFFFu, 0xFFFFFFFFu} << false;
        QTest::newRow("descriptor, the true values")
            << descriptor << std::vector<std::uint32_t>{crc, 6, 6} << false;
        QTest::newRow("descriptor, another crc")
            << descriptor << std::vector<std::uint32_t>{crc + 1, 0, 0} << true;
        QTest::newRow("descriptor, another size")
            << descriptor << std::vector<std::uint32_t>{0, 0, 7} << true;
        // The same zeros that pass with a descriptor are refused without one, so the flag is what
        // permits them.
        QTest::newRow("no descriptor, zeros")
            << std::uint16_t{0} << std::vector<std::uint32_t>{0, 0, 0} << true;
        // The size is true and the CRC-32 too; a compressed size of 5 instead of 6 is enough for a
        // refusal.
        QTest::newRow("no descriptor, another compressed size")
            << std::uint16_t{0} << std::vector<std::uint32_t>{crc, 5, 6} << true;
    }

    void local_header_values() {
        QFETCH(std::uint16_t, flags);
        QFETCH(std::vector<std::uint32_t>, local);
        QFETCH(bool, refused);
        // A sound member comes first, so the checked local header is not at the start of the file.
        const auto extracted = extract({{"first.xml", "<a/>"},
                                        BuiltMember("doc.xml", "<doc/>")
                                            .with_flags(flags)
                                            .with_local_values(local[0], local[1], local[2])});
        if (refused) {
            verify_failure(
                extracted,
                QStringLiteral("「doc.xml」: ローカルヘッダーが中央ディレクトリと一致しません"));
        } else {
            QVERIFY2(extracted, extracted.failure().c_str());
            QCOMPARE(content_of(out(QStringLiteral("doc.xml"))), QByteArray("<doc/>"));
        }
    }

    // Members that would take more than half the free space of the target's file system are
    // refused before anything is written. The members here record far more than their data
    // holds, so one that passes the check fails on its size instead.
    void free_space_share_data() {
        QTest::addColumn<double>("share");
        QTest::addColumn<bool>("refused");
        QTest::newRow("over half") << 0.55 << true;
        QTest::newRow("under half") << 0.45 << false;
    }

    void free_space_share() {
        QFETCH(double, share);
        QFETCH(bool, refused);
        // Other programs may use or free space between this reading and the extractor's own. The
        // shares 0.55 and 0.45 keep a distance from one half, so small changes do not turn the
        // result.
        const auto available = static_cast<double>(QStorageInfo(out_dir()).bytesAvailable());
        QVERIFY(available > 0);
        auto wanted = static_cast<std::uint64_t>(available * share);
        std::vector<BuiltMember> members;
        while (wanted > 0) {
            // A size field has 32 bits and 0xFFFFFFFF is the Zip64 marker, so each member records
            // at most 0xF0000000 bytes and the rest goes to further members. With 100,000,000,000
            // bytes free, a share of 0.55 needs 14 members, the last with 2,655,086,080 bytes.
            // Their data is empty, so the archive stays small.
            const std::uint64_t size = std::min<std::uint64_t>(wanted, 0xF0000000u);
            members.push_back(BuiltMember("m" + std::to_string(members.size()), "", 8)
                                  .with_recorded_size(static_cast<std::uint32_t>(size)));
            wanted -= size;
        }
        const auto extracted = extract(members);
        // Both rows fail; the reason tells them apart. The text about free space must appear for
        // the refused row and must be missing for the other.
        QVERIFY(!extracted);
        const QString text = QString::fromStdString(extracted.failure());
        QVERIFY2(text.contains(QStringLiteral("展開先の空き容量")) == refused, qPrintable(text));
        if (refused) {
            QVERIFY2(text.contains(QStringLiteral("の半分を超えるため展開しません")),
                     qPrintable(text));
            QCOMPARE(tree_of(out_dir()), QStringList());
        } else {
            // The member records a large size but gives no bytes, so the first one already fails
            // once writing has begun.
            QVERIFY2(text.contains(QStringLiteral("「m0」: 展開したサイズが記録と一致しません")),
                     qPrintable(text));
        }
    }

    void directory_members() {
        // Giving "d/" twice is accepted, since an existing folder satisfies the second entry.
        // "e/deep/er/" has no entries for its parents, which are made on the way.
        QVERIFY(extract(
            {{"d/", ""}, {"d/sub/", ""}, {"d/sub/f.xml", "<a/>"}, {"e/deep/er/", ""}, {"d/", ""}}));
        QCOMPARE(tree_of(out_dir()),
                 (QStringList{"d/", "d/sub/", "d/sub/f.xml", "e/", "e/deep/", "e/deep/er/"}));
    }

    // How a name reaches the disk; the decoding rules themselves are test_member_name's.
    void member_names_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("path");
        // The byte before ".xml" is an ASCII letter by itself and forms a kanji together with the
        // one before it, so the name has to be read in pairs. The slash between the two parts is
        // still a separator.
        const std::string cp932 = "\x8c\xf6\x95\xb6\x8f\x91/\x92\xca\x92\x6d.xml";
        QTest::newRow("utf-8 flagged") << QByteArray("書類/申請書.xml") << true << QByteArray()
                                       << QString::fromUtf8("書類/申請書.xml");
        QTest::newRow("utf-8 unflagged")
            << QByteArray("申請.xml") << false << QByteArray() << QString::fromUtf8("申請.xml");
        QTest::newRow("cp932 unflagged") << QByteArray::fromStdString(cp932) << false
                                         << QByteArray() << QString::fromUtf8("公文書/通知.xml");
        // In code page 932 the byte 0x82 opens a pair, but a dot cannot be its second byte. The
        // name is thus not valid there and is read as code page 437, where 0x82 is é.
        QTest::newRow("cp437") << QByteArray("caf\x82.xml") << false << QByteArray()
                               << QString::fromUtf8("café.xml");
        // The Unicode Path field counts only while its CRC-32 matches the stored name.
        QTest::newRow("unicode path, right crc")
            << QByteArray("caf\x82.xml") << false
            << QByteArray::fromStdString(unicode_path_field("caf\x82.xml", "通知.xml"))
            << QString::fromUtf8("通知.xml");
        QTest::newRow("unicode path, wrong crc")
            << QByteArray("caf\x82.xml") << false
            << QByteArray::fromStdString(unicode_path_field("renamed.xml", "通知.xml"))
            << QString::fromUtf8("café.xml");
        // The reader has to step over a field it does not use: two bytes of id, two bytes of
        // length (4), then "abcd". The explicit length of 4 is needed because the header contains
        // a NUL byte, which would end a plain C string.
        QTest::newRow("unicode path after another field")
            << QByteArray("caf\x82.xml") << false
            << QByteArray::fromStdString(std::string("\xfe\xca\x04\x00", 4) + "abcd" +
                                         unicode_path_field("caf\x82.xml", "通知.xml"))
            << QString::fromUtf8("通知.xml");
    }

    void member_names() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, flagged);
        QFETCH(QByteArray, extra);
        QFETCH(QString, path);
        const auto extracted = extract({BuiltMember(raw.toStdString(), "data")
                                            .with_flags(flagged ? utf8_flag : 0)
                                            .with_extra(extra.toStdString())});
        QVERIFY2(extracted, extracted.failure().c_str());
        // A folder sorts before what it contains, so with one member the last entry of the tree is
        // the file itself.
        QCOMPARE(tree_of(out_dir()).last(), path);
        QCOMPARE(content_of(out(path)), QByteArray("data"));
    }

    void file_that_is_no_archive_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        QTest::newRow("text") << QByteArray("<?xml version=\"1.0\"?><a/>\n")
                              << "ZIPファイルではないか";
        QTest::newRow("empty") << QByteArray() << "ZIPファイルではないか";
        // The bytes begin like an archive but have no end record, so the opening signature is not
        // enough. The length is given because the text contains NUL bytes.
        QTest::newRow("local header only")
            << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) << "ZIPファイルではないか";
    }

    void file_that_is_no_archive() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        const QString archive = work_->filePath(QStringLiteral("archive.zip"));
        write_bytes(archive, bytes.toStdString());
        verify_failure(extract_file(archive), failure);
        // A refused file must leave the target folder as empty as it was.
        QVERIFY(QDir(out_dir()).isEmpty());
    }

    void path_that_is_no_regular_file_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        QTest::newRow("missing") << "missing"
                                 << "ZIPファイルを開けません";
        QTest::newRow("directory") << "directory"
                                   << "通常のファイルではありません";
#ifndef Q_OS_WIN  // Windows has no named pipes among files.
        // A named pipe must not block the window waiting for a writer.
        QTest::newRow("named pipe") << "pipe"
                                    << "通常のファイルではありません";
#endif
    }

    // Puts something other than a file at the archive's path. For "missing" nothing is created, so
    // opening has to fail by itself.
    void path_that_is_no_regular_file() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        const QString path = work_->filePath(QStringLiteral("archive.zip"));
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkdir(path));
        }
#ifndef Q_OS_WIN
        if (kind == QLatin1String("pipe")) {
            QVERIFY(platform::test_support::make_named_pipe(encode_native_path(path).constData()));
        }
#endif
        verify_failure(extract_file(path), failure);
        // Removes whatever stands at the path, a folder with the first call and a pipe with the
        // second. The results are ignored, because at least one of the two calls finds nothing to
        // do.
        QDir(path).removeRecursively();
        QFile::remove(path);
    }

    void data_checks_data() {
        QTest::addColumn<std::vector<BuiltMember>>("members");
        QTest::addColumn<QString>("failure");
        const std::string text = large_text(100000);
        // Method numbers of the ZIP format: 0 is stored, 8 deflate, 12 bzip2 and 14 LZMA. The same
        // three faults are tried with each, as each has its own way of finding the end of its
        // data.
        for (const std::uint16_t method : std::initializer_list<std::uint16_t>{0, 8, 12, 14}) {
            const QByteArray method_name = QByteArray::number(method);
            QTest::newRow("crc mismatch, method " + method_name)
                << std::vector<BuiltMember>{BuiltMember("a.xml", text, method)
                                                .with_recorded_crc(0x12345678u)}
                << "「a.xml」: CRC-32が一致しません";
            // The text is 100000 bytes long, so the record is short by one. The expected text ends
            // after the member's name, which leaves open whether the decoder or the size check
            // reports it.
            QTest::newRow("recorded size too small, method " + method_name)
                << std::vector<BuiltMember>{BuiltMember("a.xml", text, method)
                                                .with_recorded_size(99999u)}
                << "「a.xml」:";
            QTest::newRow("recorded size too large, method " + method_name)
                << std::vector<BuiltMember>{BuiltMember("a.xml", text, method)
                                                .with_recorded_size(100001u)}
                << "「a.xml」:";
        }
        // LZMA data in a ZIP file starts with a two-byte version and a two-byte length of the
        // properties. The length here is 4, while LZMA properties take 5 bytes. The four header
        // bytes end in a NUL, hence the explicit length.
        const auto bad_header =
            BuiltMember("b.xml", "data", 14)
                .with_payload(std::string("\x09\x14\x04\x00", 4) + "props and data");
        QTest::newRow("lzma properties of the wrong size")
            << std::vector<BuiltMember>{{"a.xml", "", 0}, bad_header}
            << "「b.xml」: LZMAデータの見出しが壊れています";
    }

    void data_checks() {
        QFETCH(std::vector<BuiltMember>, members);
        QFETCH(QString, failure);
        verify_failure(extract(members), failure);
    }

    void lzma_stream_damage_data() {
        // The header is 4 bytes and the properties are 5, so 9 bytes keep both and no data, while
        // 6 bytes end inside the properties.
        QTest::addColumn<int>("kept");  // bytes of the sound stream kept; -1: all but the last 40
        QTest::newRow("truncated") << -1;
        QTest::newRow("only the header") << 9;
        QTest::newRow("cut inside the header") << 6;
    }

    void lzma_stream_damage() {
        QFETCH(int, kept);
        BuiltMember member("a.xml", large_text(50000), 14);
        // Takes the sound stream for this member, shortens it and puts it back, so the damage is
        // the missing end and nothing else.
        std::string payload = compressed_payload(member);
        payload.resize(kept < 0 ? payload.size() - 40 : static_cast<std::size_t>(kept));
        // The expected text ends at the word for LZMA data, so all three cuts must be noticed by
        // the decoder and not by the size or CRC-32 check.
        verify_failure(extract({member.with_payload(payload)}),
                       QStringLiteral("「a.xml」: LZMAデータ"));
    }

    void supported_methods_data() {
        QTest::addColumn<std::uint16_t>("method");
        QTest::addColumn<bool>("end_marker");
        QTest::addColumn<int>("size");
        QTest::newRow("stored") << std::uint16_t{0} << false << 3000000;
        QTest::newRow("deflate") << std::uint16_t{8} << false << 3000000;
        QTest::newRow("bzip2") << std::uint16_t{12} << false << 3000000;
        QTest::newRow("lzma with end marker") << std::uint16_t{14} << true << 3000000;
        QTest::newRow("lzma without end marker") << std::uint16_t{14} << false << 3000000;
        // Data of length 0 still has a header, and with or without a marker the decoder must end
        // without giving a byte.
        QTest::newRow("lzma empty") << std::uint16_t{14} << true << 0;
        QTest::newRow("lzma empty without end marker") << std::uint16_t{14} << false << 0;
    }

    void supported_methods() {
        QFETCH(std::uint16_t, method);
        QFETCH(bool, end_marker);
        QFETCH(int, size);
        const std::string text = large_text(static_cast<std::size_t>(size));
        // The small second member shows that reading starts at the right place again after a large
        // one, and that nothing is carried over from the first.
        const auto extracted =
            extract({with_end_marker(BuiltMember("a.xml", text, method), end_marker),
                     with_end_marker(BuiltMember("b.xml", "<b/>", method), end_marker)});
        QVERIFY2(extracted, extracted.failure().c_str());
        QCOMPARE(content_of(out(QStringLiteral("a.xml"))), QByteArray::fromStdString(text));
        QCOMPARE(content_of(out(QStringLiteral("b.xml"))), QByteArray("<b/>"));
    }

    void unsupported_methods_data() {
        QTest::addColumn<std::uint16_t>("method");
        QTest::addColumn<QString>("failure");
        QTest::newRow("shrink") << std::uint16_t{1} << "圧縮方式 Shrink（1）には対応していません";
        QTest::newRow("implode") << std::uint16_t{6} << "圧縮方式 Implode（6）";
        QTest::newRow("deflate64") << std::uint16_t{9} << "圧縮方式 Deflate64（9）";
        QTest::newRow("zstd") << std::uint16_t{93} << "圧縮方式 Zstandard（93）";
        QTest::newRow("xz") << std::uint16_t{95} << "圧縮方式 xz（95）";
        QTest::newRow("ppmd") << std::uint16_t{98} << "圧縮方式 PPMd（98）";
        // A number without a known name is still refused with the number in the message.
        QTest::newRow("unknown") << std::uint16_t{77} << "圧縮方式 不明な方式（77）";
    }

    void unsupported_methods() {
        QFETCH(std::uint16_t, method);
        QFETCH(QString, failure);
        // The sound first member shows that the message names the member with the unsupported
        // method and not just the first one.
        verify_failure(extract({{"first.xml", "<a/>"}, {"second.xml", "data", method}}),
                       QStringLiteral("「second.xml」: ") + failure);
    }

    // Encrypted members: ZipCrypto archives of our own making, and the peer's AES ones (made
    // by libzip with the password "foofoofoo"). A missing or wrong password is found before
    // anything is written; a known one gives the data the same checks as plain members (what
    // was written before a failure stays for the caller to remove).
    void password_data() {
        QTest::addColumn<QString>("archive");  // in the peer's suite; empty: `members`
        QTest::addColumn<std::vector<BuiltMember>>("members");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("failure");  // the whole text, or its part after the name
        QTest::addColumn<QStringList>("tree");

        const std::string text = large_text(200000);
        // The password has non-ASCII characters, so its UTF-8 bytes must reach the cipher
        // unchanged.
        const auto secret = [](BuiltMember member) {
            return member.with_password("ひみつ pass");
        };
        for (const std::uint16_t method : std::initializer_list<std::uint16_t>{0, 8, 12, 14}) {
            QTest::newRow("zipcrypto, right password, method " + QByteArray::number(method))
                << QString() << std::vector<BuiltMember>{secret({"a.xml", text, method})}
                << QByteArray("ひみつ pass") << QString() << QStringList{"a.xml"};
        }
        const std::vector<BuiltMember> mixed{{"plain.xml", "<p/>", 8}, secret({"a.xml", text, 8})};
        QTest::newRow("zipcrypto beside a plain member")
            << QString() << mixed << QByteArray("ひみつ pass") << QString()
            << QStringList{"a.xml", "plain.xml"};
        // The wrong password is the beginning of the right one. The empty tree shows that
        // plain.xml, which needs no password and comes first, is not written either.
        QTest::newRow("zipcrypto, wrong password")
            << QString() << mixed << QByteArray("ひみつ") << QString(zip_password_wrong_text.data())
            << QStringList();
        // An empty password counts as none, so the text asks for one instead of calling it wrong.
        QTest::newRow("zipcrypto, no password")
            << QString() << mixed << QByteArray() << QString(zip_password_request_text.data())
            << QStringList();
        // Bit 0 of the flags marks a member as encrypted. The flag alone leads to the request; the
        // data is not examined to see whether it is really encrypted.
        QTest::newRow("flagged encrypted, stored plain")
            << QString() << std::vector<BuiltMember>{BuiltMember("a.xml", "data").with_flags(1)}
            << QByteArray() << QString(zip_password_request_text.data()) << QStringList();
        // "dat4" is as long as "data", so the size agrees and only the CRC-32 shows the change.
        // The password is right, so the file was already being written and stays in the tree.
        QTest::newRow("zipcrypto, damaged data")
            << QString()
            << std::vector<BuiltMember>{secret(BuiltMember("a.xml", "data").with_payload("dat4"))}
            << QByteArray("ひみつ pass") << QStringLiteral("「a.xml」: CRC-32が一致しません")
            << QStringList{"a.xml"};
        // The text has 200000 bytes, one less than recorded. A right password does not switch off
        // the size check.
        QTest::newRow("zipcrypto, recorded size too large")
            << QString()
            << std::vector<BuiltMember>{secret({"a.xml", text, 8}).with_recorded_size(200001u)}
            << QByteArray("ひみつ pass") << QStringLiteral("「a.xml」: ") << QStringList{"a.xml"};
        // A password that no member needs is ignored.
        QTest::newRow("plain archive, a password given")
            << QString() << std::vector<BuiltMember>{{"a.xml", "<a/>", 8}}
            << QByteArray("ひみつ pass") << QString() << QStringList{"a.xml"};
        for (const char* archive :
             {"encrypt-aes128.zip", "encrypt-aes192.zip", "encrypt-aes256.zip"}) {
            QTest::newRow(archive)
                << QString::fromLatin1(archive) << std::vector<BuiltMember>{}
                << QByteArray("foofoofoo") << QString() << QStringList{"encrypted", "plain"};
            // One letter shorter than the right password. The tree is empty although the archive
            // also has a member called "plain".
            QTest::newRow(QByteArray(archive) + ", wrong password")
                << QString::fromLatin1(archive) << std::vector<BuiltMember>{}
                << QByteArray("foofoofo") << QString(zip_password_wrong_text.data())
                << QStringList();
        }
    }

    void password() {
        QFETCH(QString, archive);
        QFETCH(std::vector<BuiltMember>, members);
        QFETCH(QByteArray, password);
        QFETCH(QString, failure);
        QFETCH(QStringList, tree);
        QString path = testdata_zip + archive;
        // Without an archive name the path still points at the folder of test data, so it is
        // replaced by that of the newly built file.
        if (archive.isEmpty()) {
            path = work_->filePath(QStringLiteral("archive.zip"));
            write_bytes(path, build_zip(members));
        }
        // Called directly because the helpers take no password; the empty braces stand for no
        // progress callback.
        const auto extracted = extract_zip_archive(encode_native_path(path).toStdString(),
                                                   encode_native_path(out_dir()).toStdString(),
                                                   PathRules::Posix, {}, password.toStdString());
        if (failure.isEmpty()) {
            QVERIFY2(extracted, extracted.failure().c_str());
        } else {
            verify_failure(extracted, failure);
            // Texts that begin with a bracketed member name are given in part and are covered by
            // the search above. The others are complete messages and must match exactly, so a
            // request cannot be taken for a wrong password with words added.
            if (!failure.startsWith(QStringLiteral("「"))) {
                QCOMPARE(QString::fromStdString(extracted.failure()), failure);
            }
        }
        // Compared after failures as well: a password problem leaves nothing, while damaged data
        // leaves the file it was found in.
        QCOMPARE(tree_of(out_dir()), tree);
        // Contents are compared for built archives, where the members hold the original data. The
        // archives from the test data folder have no such copy here.
        if (failure.isEmpty() && archive.isEmpty()) {
            for (const BuiltMember& member : members) {
                QCOMPARE(content_of(out(QString::fromStdString(member.name))),
                         QByteArray::fromStdString(member.data));
            }
        }
    }

    void names_that_cannot_become_files_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<QString>("failure");
        // The bytes C0 AF spell a slash in two bytes where one would do, which UTF-8 forbids; a
        // lenient decoder would turn the name into a path. The literal is split because the "b"
        // would otherwise be read as part of the hex escape.
        QTest::newRow("flagged overlong")
            << QByteArray(
                   "a\xc0\xaf"
                   "b")
            << true
            << "2番目のメンバーの名前は、UTF-8と記されていますがUTF-8として正しくありません";
        // ED A0 80 would decode to U+D800, half of a surrogate pair, which is not a character of
        // its own and not allowed in UTF-8.
        QTest::newRow("flagged surrogate")
            << QByteArray("\xed\xa0\x80") << true << "2番目のメンバーの名前は";
        QTest::newRow("nul byte") << QByteArray("a\0b", 3) << false
                                  << "2番目のメンバーの名前に、ファイル名に使えないNUL文字";
        // Nothing remains once the parent steps are dropped. This name can be decoded, so the
        // message quotes it, while the rows above give the member's position, counted from 1.
        QTest::newRow("no name left")
            << QByteArray("../..") << false << "「../..」: 名前からファイルのパスを作れません";
#ifdef Q_OS_WIN
        // Past the 32767 UTF-16 units of the long-path form.
        constexpr int levels = 170;
#else
        // Past PATH_MAX.
        constexpr int levels = 25;
#endif
        // Each part has 200 bytes, below the usual limit of 255 for one name, so it is the total
        // that is too long: 25 * 201 = 5025 exceeds the 4096 of Linux, and 170 * 201 = 34170
        // exceeds 32767.
        QByteArray deep;
        for (int i = 0; i < levels; ++i) {
            deep += QByteArray(200, 'd') + '/';
        }
        QTest::newRow("path too long") << deep + "f" << false << "パスが長すぎます";
    }

    void names_that_cannot_become_files() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, flagged);
        QFETCH(QString, failure);
        // The bad name comes second, after a sound member, which is why the rows expect the
        // messages to speak of the second member.
        verify_failure(
            extract({{"first.xml", "<a/>"},
                     BuiltMember(raw.toStdString(), "data").with_flags(flagged ? utf8_flag : 0)}),
            failure);
    }
};

// Starts the tests with a QCoreApplication, so they run without a display. The moc output has to
// be included below because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(ZipExtractionTest)
#include "test_zip_extraction.moc"
