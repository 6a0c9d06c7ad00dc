// The one tree walk: what it reports of each entry, in which order, what it enters, and how
// unlistable folders and a stop end up.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/directory_walk.h"
#include "platform/test_support.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/wine.h"

namespace {

using platform::FileType;
using platform::WalkStep;

// The letters also set the order within a sorted block: directories, files, links, others. The
// switch has no default, so a compiler that warns about unhandled enumerators points here when
// FileType grows.
char letter(FileType type) {
    switch (type) {
    case FileType::RegularFile: return 'f';
    case FileType::Directory: return 'd';
    case FileType::SymbolicLink: return 'l';
    case FileType::Other: return 'o';
    }
    return '?';
}

// A path below the root as the lines show it: "/" between components on every system.
std::string shown(std::string relative) {
    // Only under Windows rules is the backslash a separator; elsewhere it may be part of a name
    // and has to stay as it is.
    if (native_path_rules() == PathRules::Windows) {
        std::replace(relative.begin(), relative.end(), '\\', '/');
    }
    return relative;
}

// What a visitor makes of an error.
std::string reason(std::error_code error) {
    // The two expected errors get fixed words, since the system's own text varies between systems.
    // Any other error keeps its text and so shows up in the failed comparison.
    return platform::lacks_permission(error)        ? "no permission"
           : platform::means_nothing_at_path(error) ? "nothing there"
                                                    : platform::error_text(error);
}

// Records every call as one line, and the path of each directory left; enters every directory
// unless told to stop at a name.
class Recorder final : public platform::TreeVisitor {
public:
    // Compared with the bare name, so it matches at any depth. Left empty, it stops nothing.
    std::string stop_at;
    QStringList lines;
    std::map<std::string, std::string> paths;  // by the line's relative path

    WalkStep entry(const platform::WalkedDirectory& directory, std::string_view name,
                   FileType type) override {
        // The root's relative path is empty, so its entries get no leading slash: "a" below the
        // root, then "deeper" in a gives "a/deeper".
        const std::string relative = directory.relative.empty()
                                         ? std::string(name)
                                         : shown(directory.relative) + "/" + std::string(name);
        lines << QString::fromStdString(std::string(1, letter(type)) + " " + relative);
        // Checked after the line is recorded, so the entry that stops the walk is the last line.
        if (name == stop_at) {
            return WalkStep::Stop;
        }
        return type == FileType::Directory ? WalkStep::Enter : WalkStep::Next;
    }
    WalkStep unlistable(const platform::WalkedDirectory& directory,
                        std::error_code error) override {
        lines << QString::fromStdString("unlistable " + shown(directory.relative) + ": " +
                                        reason(error));
        return WalkStep::Next;
    }
    // No expectation contains such a line, so an entry that cannot be examined fails the test that
    // meets it.
    WalkStep unexaminable(const platform::WalkedDirectory& directory, std::string_view name,
                          std::error_code) override {
        lines << QString::fromStdString("unexaminable " + shown(directory.relative) + "/" +
                                        std::string(name));
        return WalkStep::Next;
    }
    // For the root the line is "left " with nothing after the space, which is how the expectations
    // spell it.
    WalkStep left(const platform::WalkedDirectory& directory) override {
        lines << QString::fromStdString("left " + shown(directory.relative));
        paths[shown(directory.relative)] = directory.path;
        return WalkStep::Next;
    }
};

// The lines between two "left" lines come in listing order, which the system chooses: sort
// each directory's block so that the expectation is the walk's own order of directories.
QStringList sorted_blocks(const QStringList& lines) {
    QStringList result;
    QStringList block;
    for (const QString& line : lines) {
        // Entry lines begin with a single letter and a space, so no entry's name can be taken for
        // the end of a block. For example, "f top.xml", "d b", "d a", "left " becomes "d a", "d
        // b", "f top.xml", "left ".
        if (line.startsWith(QLatin1String("left "))) {
            block.sort();
            result << block << line;
            block.clear();
        } else {
            block << line;
        }
    }
    // Lines remain here only when the walk ended before leaving a directory, as after a stop;
    // otherwise the block is empty and adds nothing.
    block.sort();
    return result << block;
}

}  // namespace

// Each test builds a small tree in its own temporary folder, walks it with a Recorder and compares
// the recorded lines. Where a directory has several entries, the lines go through sorted_blocks
// first.
class DirectoryWalkTest : public QObject {
    Q_OBJECT

private slots:
    void reports_each_directory_before_its_subdirectories() {
        QTemporaryDir root;
        write_empty_file(root.filePath("top.xml"));
        write_empty_file(root.filePath("a/inner.xml"));
        write_empty_file(root.filePath("a/deeper/leaf.xml"));
        write_empty_file(root.filePath("b/other.txt"));
        Recorder recorder;
        platform::walk_tree(native_path(root.path()), recorder);
        const QStringList walked = sorted_blocks(recorder.lines);
        // The root's entries, then a's subtree whole, then b's.
        const QStringList top{"d a", "d b", "f top.xml", "left "};
        // "left a" comes before the contents of a/deeper: a directory is left when its own listing
        // is done, not when its subtree is.
        const QStringList a{"d a/deeper", "f a/inner.xml", "left a", "f a/deeper/leaf.xml",
                            "left a/deeper"};
        const QStringList b{"f b/other.txt", "left b"};
        // Whether a or b comes first depends on the listing, so both orders pass; mixing the two
        // subtrees does not.
        QVERIFY2(walked == top + a + b || walked == top + b + a, qPrintable(walked.join('|')));
        // Each directory by the root's path and its names, after the system's separator.
        QCOMPARE(QString::fromStdString(recorder.paths["a/deeper"]),
                 QString::fromStdString(
                     join_components(native_path(root.path()), "a/deeper", native_path_rules())));
    }

    // Recorder enters whatever is reported as a directory, so this holds only if a link to a
    // folder is reported as a link. The dangling link shows that the target need not exist.
    void reports_links_as_entries_never_entered() {
        QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
        QTemporaryDir root;
        write_empty_file(root.filePath("a/inner.xml"));
        QVERIFY(make_symbolic_link("a", native_path(root.filePath("link-to-a"))));
        QVERIFY(make_symbolic_link("missing", native_path(root.filePath("dangling"))));
        Recorder recorder;
        platform::walk_tree(native_path(root.path()), recorder);
        QCOMPARE(sorted_blocks(recorder.lines), (QStringList{"d a", "l dangling", "l link-to-a",
                                                             "left ", "f a/inner.xml", "left a"}));
    }

#ifdef Q_OS_WIN
    // A junction is no symbolic link: it is entered like the folder it stands for.
    void enters_a_junction() {
        QSKIP_UNDER_WINE(WINE_JUNCTIONS);
        QTemporaryDir root;
        write_empty_file(root.filePath("real/doc.xml"));
        QVERIFY(platform::test_support::make_junction(native_path(root.filePath("real")),
                                                      native_path(root.filePath("junction"))));
        Recorder recorder;
        platform::walk_tree(native_path(root.path()), recorder);
        // The same file is reported twice, once under each name: the walk does not recognise that
        // both folders are one.
        QCOMPARE(sorted_blocks(recorder.lines),
                 (QStringList{"d junction", "d real", "left ", "f junction/doc.xml",
                              "left junction", "f real/doc.xml", "left real"}));
    }
#endif

    // The link is the root itself here, not an entry. Its target's contents are listed directly
    // below the empty relative path, and the root gets no entry line of its own.
    void follows_a_linked_root_only() {
        QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
        QTemporaryDir root;
        write_empty_file(root.filePath("real/doc.xml"));
        QVERIFY(make_symbolic_link("real", native_path(root.filePath("root-link"))));
        Recorder recorder;
        platform::walk_tree(native_path(root.filePath("root-link")), recorder);
        QCOMPARE(recorder.lines, (QStringList{"f doc.xml", "left "}));
    }

    void passes_on_over_an_unlistable_folder() {
        QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN();
        QTemporaryDir root;
        write_empty_file(root.filePath("locked/hidden.xml"));
        Recorder recorder;
        {
            // The guard's life ends with the block, before the comparison and before root removes
            // the tree, which needs access to the folder again.
            const platform::test_support::NoAccess locked(native_path(root.filePath("locked")));
            QVERIFY(locked.taken());
            platform::walk_tree(native_path(root.path()), recorder);
        }
        // The locked folder is still an entry of its parent, and it is still left after being
        // reported unlistable; only hidden.xml goes unseen.
        QCOMPARE(recorder.lines, (QStringList{"d locked", "left ",
                                              "unlistable locked: no permission", "left locked"}));
    }

    // A root that cannot be listed takes the same way as a subfolder: unlistable, then left, both
    // with an empty relative path.
    void a_missing_root_is_unlistable() {
        QTemporaryDir root;
        Recorder recorder;
        platform::walk_tree(native_path(root.filePath("gone")), recorder);
        QCOMPARE(recorder.lines, (QStringList{"unlistable : nothing there", "left "}));
    }

    void stop_ends_the_walk_at_once() {
        QTemporaryDir root;
        write_empty_file(root.filePath("only/deeper/x.xml"));
        Recorder recorder;
        recorder.stop_at = "deeper";
        platform::walk_tree(native_path(root.path()), recorder);
        // The stop comes from inside "only" and ends the whole walk, not just that folder: there
        // is no "left only", and x.xml is never reached. The root's "left " was recorded before
        // "only" was entered.
        QCOMPARE(recorder.lines, (QStringList{"d only", "left ", "d only/deeper"}));
    }
};

QTEST_APPLESS_MAIN(DirectoryWalkTest)
#include "test_directory_walk.moc"
