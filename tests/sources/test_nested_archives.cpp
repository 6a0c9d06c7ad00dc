/*
 * Checks that archives found inside an extracted archive are extracted in turn. Each test builds
 * its archives in memory, writes the outermost as outer.zip and compares the tree below out and
 * the report: nested holds the archives extracted, left those kept as files with the reason, and
 * renamed the members written under another name. The free space test drives ArchiveExtraction in
 * two calls to set the space itself; the others call extract_zip_archive_and_nested. An inner
 * archive that cannot be extracted lands in left and the whole still succeeds, but a stop by the
 * progress callback fails the whole.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "extraction_fixture.h"
#include "platform/native_path.h"
#include "sources/nested_archives.h"
#include "zip_builder.h"

namespace {

// The href is a bare file name, so the notice finds its stylesheet only in its own folder.
std::string notice(const std::string& stylesheet) {
    return "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"" + stylesheet +
           "\"?>\n<通知/>\n";
}

const std::string stylesheet = "<xsl:stylesheet version=\"1.0\"/>";

// A per-notice archive as portals hand them out: the notice and its stylesheet.
std::string notice_archive(const std::string& name) {
    // Both members take their names from name, so archives built for "a" and "b" can be told apart
    // in the expected trees.
    return build_zip({{name + ".xml", notice(name + ".xsl"), 8}, {name + ".xsl", stylesheet, 8}});
}

// An archive holding `inner` as "l<depth>.zip", `levels` times over.
std::string nested_levels(int levels, const std::string& inner) {
    // Wraps from the inside out, which is why the level counts down. With 4 levels, inner becomes
    // l4.zip, the archive around that becomes l3.zip, and so on until the result holds l1.zip. The
    // returned archive is itself outside the count; with 0 levels it is inner unchanged.
    std::string archive = inner;
    for (int level = levels; level >= 1; --level) {
        archive = build_zip({{"l" + std::to_string(level) + ".zip", archive}});
    }
    return archive;
}

}  // namespace

// Archives inside an archive: each is extracted beside itself, within the limits of the whole.
class NestedArchivesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work_;

    QString out_dir() const { return work_->filePath(QStringLiteral("out")); }
    std::string native(const QString& path) const { return encode_native_path(path).toStdString(); }

    // outer.zip lies beside out and not in it, so it does not appear in tree_of(out_dir()).
    std::string write_archive(const std::string& bytes) const {
        const QString archive = work_->filePath(QStringLiteral("outer.zip"));
        write_bytes(archive, bytes);
        return native(archive);
    }

    // Joins each archive and its reason into one string, so a row can state both as plain text and
    // the order of the report is compared too.
    static QStringList left_of(const ExtractionReport& report) {
        QStringList left;
        for (const NestedArchiveLeft& archive : report.left) {
            left << QString::fromStdString(archive.archive + ": " + archive.reason);
        }
        return left;
    }

private slots:
    void init() {
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(work_->path()).mkdir(QStringLiteral("out")));
    }

    void cleanup() { work_.reset(); }

    void archives_inside_are_extracted_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("nested");
        QTest::addColumn<QStringList>("left");  // "archive: reason" (its beginning)
        const auto zip = [](const std::vector<BuiltMember>& members) {
            return QByteArray::fromStdString(build_zip(members));
        };

        // An archive stays where it was and its content goes into a folder beside it, named
        // without the suffix: 通知A.zip gives 通知A/. The expected trees follow the sorting of
        // tree_of, where "." comes before "/", so the archive is listed ahead of its folder.
        QTest::newRow("a download wrapping two per-notice archives")
            << zip({{"2024/通知A.zip", notice_archive("a")},
                    {"2024/通知B.zip", notice_archive("b")}})
            << QStringList{"2024/",
                           "2024/通知A.zip",
                           "2024/通知A/",
                           "2024/通知A/a.xml",
                           "2024/通知A/a.xsl",
                           "2024/通知B.zip",
                           "2024/通知B/",
                           "2024/通知B/b.xml",
                           "2024/通知B/b.xsl"}
            << QStringList{"2024/通知A.zip", "2024/通知B.zip"} << QStringList{};
        // form.xlsx is built as a ZIP archive too, but only the name is looked at, so it appears
        // neither in nested nor in left.
        QTest::newRow("the suffix in capitals; archives by content alone are left alone")
            << zip({{"A.ZIP", notice_archive("a")},
                    {"form.xlsx", build_zip({{"sheet.xml", "<s/>"}})}})
            << QStringList{"A.ZIP", "A/", "A/a.xml", "A/a.xsl", "form.xlsx"} << QStringList{"A.ZIP"}
            << QStringList{};
        const std::string deepest = build_zip({{"deep.xml", "<d/>"}});
        // The part of the tree that the next two rows have in common: they differ only in what
        // lies in l4.
        const QStringList four_levels{"l1.zip",          "l1/",          "l1/l2.zip",
                                      "l1/l2/",          "l1/l2/l3.zip", "l1/l2/l3/",
                                      "l1/l2/l3/l4.zip", "l1/l2/l3/l4/"};
        const QStringList four_extracted{"l1.zip", "l1/l2.zip", "l1/l2/l3.zip", "l1/l2/l3/l4.zip"};
        QTest::newRow("four levels deep")
            << QByteArray::fromStdString(nested_levels(4, deepest))
            << four_levels + QStringList{"l1/l2/l3/l4/deep.xml"} << four_extracted << QStringList{};
        // With five levels, l1 to l4 are extracted and l5.zip, written by the extraction of l4, is
        // one too deep. deep.xml therefore appears nowhere in the tree.
        QTest::newRow("past the depth limit the archive stays a file")
            << QByteArray::fromStdString(nested_levels(5, deepest))
            << four_levels + QStringList{"l1/l2/l3/l4/l5.zip"} << four_extracted
            << QStringList{
                   "l1/l2/l3/l4/l5.zip: archive nested more than 4 levels deep; kept as "
                   "a file, not extracted"};
        // The folder comes from the outer archive itself. Its own.xml stays alone there: the
        // content of a.zip is not merged into it.
        QTest::newRow("a folder of the archive's name is already there")
            << zip({{"a/own.xml", "<own/>"}, {"a.zip", notice_archive("a")}})
            << QStringList{"a.zip", "a/", "a/own.xml"} << QStringList{}
            << QStringList{
                   "a.zip: a file or folder named like the archive without \".zip\" is "
                   "already there; kept as a file, not extracted"};
        QTest::newRow("a file of the archive's name without \".zip\" is already there")
            << zip({{"a", "a file"}, {"a.zip", notice_archive("a")}}) << QStringList{"a", "a.zip"}
            << QStringList{}
            << QStringList{
                   "a.zip: a file or folder named like the archive without \".zip\" is "
                   "already there; kept as a file, not extracted"};
#ifndef Q_OS_WIN  // where the two names are two files
        // a.zip comes first in the outer archive and so takes the folder, although a.ZIP sorts
        // ahead of it in the tree.
        QTest::newRow("two archives that want one folder: the first takes it")
            << zip({{"a.zip", notice_archive("a")}, {"a.ZIP", notice_archive("b")}})
            << QStringList{"a.ZIP", "a.zip", "a/", "a/a.xml", "a/a.xsl"} << QStringList{"a.zip"}
            << QStringList{
                   "a.ZIP: a file or folder named like the archive without \".zip\" is "
                   "already there; kept as a file, not extracted"};
#endif
        // The single member holds 1048576 zero bytes. The tree has no bomb folder, so the refusal
        // leaves nothing behind but the archive.
        QTest::newRow("a bomb inside, of overlapping members, is refused before it writes")
            << zip({{"bomb.zip",
                     build_zip({{"zeros.bin", std::string(1 << 20, '\0'), 8}}, {0, 0, 0, 0})}})
            << QStringList{"bomb.zip"} << QStringList{}
            << QStringList{
                   "bomb.zip: cannot extract the ZIP archive: 「zeros.bin」: "
                   "データが他のメンバーのデータと重なっています"};
        // The damaged archive comes first and good.zip is still extracted, so one failure does not
        // end the round. The expected reason stops after the colon because only its beginning is
        // compared.
        QTest::newRow("a damaged inner archive leaves no folder")
            << zip({{"bad.zip", "PK\x03\x04 not an archive"}, {"good.zip", notice_archive("g")}})
            << QStringList{"bad.zip", "good.zip", "good/", "good/g.xml", "good/g.xsl"}
            << QStringList{"good.zip"} << QStringList{"bad.zip: cannot extract the ZIP archive: "};
    }

    void archives_inside_are_extracted() {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, tree);
        QFETCH(QStringList, nested);
        QFETCH(QStringList, left);
        // The two empty arguments are the progress callback and the password.
        const auto extracted = extract_zip_archive_and_nested(write_archive(archive.toStdString()),
                                                              native(out_dir()), {}, {});
        QVERIFY2(extracted, extracted.failure().c_str());
        QCOMPARE(tree_of(out_dir()), tree);
        QStringList done;
        for (const std::string& path : extracted->nested) {
            done << QString::fromStdString(path);
        }
        QCOMPARE(done, nested);
        const QStringList reported = left_of(*extracted);
        // The sizes are compared first because a failed QCOMPARE leaves the function, which keeps
        // the index into reported within range.
        QCOMPARE(reported.size(), left.size());
        for (qsizetype i = 0; i < left.size(); ++i) {
            QVERIFY2(reported[i].startsWith(left[i]), qPrintable(reported[i]));
        }
    }

    // The password the archive took is tried on the archives inside it; one that needs
    // another, or any when none was given, stays a file.
    void encrypted_inner_archives_data() {
        QTest::addColumn<QString>("outer_password");  // empty: the outer archive is plain
        QTest::addColumn<QString>("inner_password");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("the outer archive's password")
            << QStringLiteral("ひみつ") << QStringLiteral("ひみつ") << QStringList{};
        QTest::newRow("another password")
            << QStringLiteral("ひみつ") << QStringLiteral("べつ")
            << QStringList{
                   "inner.zip: cannot extract the ZIP archive: it is encrypted with "
                   "another password than the one given"};
        // The outer archive has to be plain here, or its own extraction would already need a
        // password.
        QTest::newRow("no password given")
            << QString() << QStringLiteral("べつ")
            << QStringList{
                   "inner.zip: cannot extract the ZIP archive: it is encrypted, and no "
                   "password was given"};
    }

    void encrypted_inner_archives() {
        QFETCH(QString, outer_password);
        QFETCH(QString, inner_password);
        QFETCH(QStringList, left);
        // Only a.xml is encrypted. Where its password does not fit, the tree holds just inner.zip,
        // so the readable a.xsl is not left behind from a partial extraction.
        const std::string inner = build_zip(
            {BuiltMember("a.xml", notice("a.xsl"), 8).with_password(inner_password.toStdString()),
             {"a.xsl", stylesheet}});
        BuiltMember member("inner.zip", inner);
        if (!outer_password.isEmpty()) {
            member.with_password(outer_password.toStdString());
        }
        // One password is given for the whole call; there is no separate one for the archives
        // inside.
        const auto extracted =
            extract_zip_archive_and_nested(write_archive(build_zip({member})), native(out_dir()),
                                           {}, outer_password.toStdString());
        QVERIFY2(extracted, extracted.failure().c_str());
        QCOMPARE(left_of(*extracted), left);
        QCOMPARE(tree_of(out_dir()),
                 left.isEmpty() ? (QStringList{"inner.zip", "inner/", "inner/a.xml", "inner/a.xsl"})
                                : QStringList{"inner.zip"});
    }

    // Archives inside one another share the free space the first may take: each alone would
    // fit, together they would not.
    void nested_archives_share_the_free_space() {
        // The limit is half of the free space, 500000 of 1000000 bytes. The 300000 bytes of z1.bin
        // fit, but those of z2.bin would bring the sum to at least 600000, so two.zip stays a
        // file.
        const std::string zeros(300000, '\0');
        const std::string outer = build_zip({{"one.zip", build_zip({{"z1.bin", zeros, 8}})},
                                             {"two.zip", build_zip({{"z2.bin", zeros, 8}})}});
        // One object makes both calls, as it was given the allowance that the archives share. A
        // new one for the second call would start again from the full space.
        ArchiveExtraction extraction(PathRules::Posix,
                                     SpaceAllowance{platform::FreeSpace{1000000, 4096}});
        auto extracted = extraction.extract(write_archive(outer), native(out_dir()), {}, {});
        QVERIFY2(extracted, extracted.failure().c_str());
        // Adds its results to the report of the first call, which is why extracted is not const.
        QVERIFY(extraction.extract_nested_in_place(native(out_dir()), *extracted, {}));
        QCOMPARE(tree_of(out_dir()), (QStringList{"one.zip", "one/", "one/z1.bin", "two.zip"}));
        QCOMPARE(left_of(*extracted),
                 QStringList{"two.zip: cannot extract the ZIP archive: 展開すると約 1 MB "
                             "になり、展開先の空き容量 1 MB の半分を超えるため展開しません"});
    }

    // Members renamed inside a nested archive are reported by their path below the whole
    // extraction, with the archive that names them.
    void renamed_members_of_nested_archives() {
        // The two names differ in bytes but look alike: が is one code point in the first, and か
        // followed by a combining mark in the second.
        const std::string nfc = "b_\xe3\x81\x8c.xml";              // b_が.xml
        const std::string nfd = "b_\xe3\x81\x8b\xe3\x82\x99.xml";  // the same, decomposed
        const std::string inner = build_zip({{nfc, "<a/>"}, {nfd, "<b/>"}});
        const auto extracted = extract_zip_archive_and_nested(
            write_archive(build_zip({{"d/inner.zip", inner}, {"x.xml", "<x/>"}})),
            native(out_dir()), {}, {});
        QVERIFY2(extracted, extracted.failure().c_str());
        QStringList renamed;
        for (const RenamedMember& member : extracted->renamed) {
            renamed << QString::fromStdString(member.archive + " | " + member.written + " | " +
                                              member.archived);
        }
        // Only the second member is reported, as the first keeps its name. Its written path starts
        // with d/inner/, the folder of the inner archive below out, while the archived name keeps
        // the decomposed form it had inside.
        QCOMPARE(
            renamed,
            QStringList{QString::fromStdString("d/inner.zip | d/inner/b_が (2).xml | " + nfd)});
    }

    // The count runs on across the archives: neither members done nor the total ever goes back,
    // and at the end all of them are done (the download's two, then each notice's two).
    void progress_runs_on_across_the_archives() {
        std::vector<std::pair<std::size_t, std::size_t>> counts;
        const auto extracted = extract_zip_archive_and_nested(
            write_archive(
                build_zip({{"a.zip", notice_archive("a")}, {"b.zip", notice_archive("b")}})),
            native(out_dir()),
            [&counts](std::size_t done, std::size_t members) {
                // Returning true lets the extraction go on.
                counts.emplace_back(done, members);
                return true;
            },
            {});
        QVERIFY2(extracted, extracted.failure().c_str());
        QVERIFY(!counts.empty());
        // Neighbouring calls are compared: both numbers may stand still or grow, as the total can
        // rise when another archive's members join the count.
        for (std::size_t i = 0; i < counts.size(); ++i) {
            QVERIFY(counts[i].first <= counts[i].second);
            if (i > 0) {
                QVERIFY(counts[i].first >= counts[i - 1].first);
                QVERIFY(counts[i].second >= counts[i - 1].second);
            }
        }
        QCOMPARE(counts.back(), (std::pair<std::size_t, std::size_t>{6, 6}));
    }

    // Stopping the extraction of an archive inside stops the whole.
    void stopped_in_a_nested_archive() {
        std::size_t calls = 0;
        const auto extracted = extract_zip_archive_and_nested(
            write_archive(build_zip({{"a.zip", notice_archive("a")}})), native(out_dir()),
            [&calls](std::size_t, std::size_t) { return ++calls <= 2; }, {});
        QCOMPARE(QString::fromStdString(extracted.failure()),
                 QString::fromUtf8(extraction_stopped_text.data(),
                                   static_cast<qsizetype>(extraction_stopped_text.size())));
        // a.zip is there, so the outer archive had been written when the stop came. There is no
        // folder a, so nothing of the inner archive remains.
        QCOMPARE(tree_of(out_dir()), QStringList{"a.zip"});
    }
};

QTEST_GUILESS_MAIN(NestedArchivesTest)
#include "test_nested_archives.moc"
