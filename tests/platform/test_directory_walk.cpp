// The one tree walk: what it reports of each entry, in which order, what it enters, and how
// unlistable folders and a stop end up.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory_walk.h"
#include "platform/system.h"
#include "tests/support/file_fixtures.h"

namespace {

using platform::FileType;
using platform::WalkStep;

char letter(FileType type) {
    switch (type) {
    case FileType::RegularFile: return 'f';
    case FileType::Directory: return 'd';
    case FileType::SymbolicLink: return 'l';
    case FileType::Other: return 'o';
    }
    return '?';
}

// Records every call as one line; enters every directory unless told to stop at a name.
class Recorder final : public platform::TreeVisitor {
public:
    std::string stop_at;
    QStringList lines;

    WalkStep entry(const platform::WalkedDirectory& directory, std::string_view name,
                   FileType type) override {
        const std::string relative = directory.relative.empty()
                                         ? std::string(name)
                                         : directory.relative + "/" + std::string(name);
        lines << QString::fromStdString(std::string(1, letter(type)) + " " + relative);
        if (name == stop_at) {
            return WalkStep::Stop;
        }
        return type == FileType::Directory ? WalkStep::Enter : WalkStep::Next;
    }
    WalkStep unlistable(const platform::WalkedDirectory& directory,
                        std::error_code error) override {
        lines << QString::fromStdString("unlistable " + directory.relative + ": " +
                                        error.message());
        return WalkStep::Next;
    }
    WalkStep unexaminable(const platform::WalkedDirectory& directory, std::string_view name,
                          std::error_code) override {
        lines << QString::fromStdString("unexaminable " + directory.relative + "/" +
                                        std::string(name));
        return WalkStep::Next;
    }
    WalkStep left(const platform::WalkedDirectory& directory) override {
        lines << QString::fromStdString("left " + directory.relative);
        return WalkStep::Next;
    }
};

void write_file(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// The lines between two "left" lines come in listing order, which the system chooses: sort
// each directory's block so that the expectation is the walk's own order of directories.
QStringList sorted_blocks(const QStringList& lines) {
    QStringList result;
    QStringList block;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("left "))) {
            block.sort();
            result << block << line;
            block.clear();
        } else {
            block << line;
        }
    }
    block.sort();
    return result << block;
}

}  // namespace

class DirectoryWalkTest : public QObject {
    Q_OBJECT

private slots:
    void reports_each_directory_before_its_subdirectories() {
        QTemporaryDir root;
        write_file(root.filePath("top.xml"));
        write_file(root.filePath("a/inner.xml"));
        write_file(root.filePath("a/deeper/leaf.xml"));
        write_file(root.filePath("b/other.txt"));
        QVERIFY(make_symbolic_link("a", root.filePath("link-to-a").toStdString()));
        QVERIFY(make_symbolic_link("missing", root.filePath("dangling").toStdString()));
        Recorder recorder;
        platform::walk_tree(QFile::encodeName(root.path()).toStdString(), recorder);
        const QStringList walked = sorted_blocks(recorder.lines);
        // The root's entries, then a's subtree whole, then b's: links are entries, never entered.
        const QStringList top{"d a", "d b", "f top.xml", "l dangling", "l link-to-a", "left "};
        const QStringList a{"d a/deeper", "f a/inner.xml", "left a", "f a/deeper/leaf.xml",
                            "left a/deeper"};
        const QStringList b{"f b/other.txt", "left b"};
        QVERIFY2(walked == top + a + b || walked == top + b + a, qPrintable(walked.join('|')));
    }

    void follows_a_linked_root_only() {
        QTemporaryDir root;
        write_file(root.filePath("real/doc.xml"));
        QVERIFY(make_symbolic_link("real", root.filePath("root-link").toStdString()));
        Recorder recorder;
        platform::walk_tree(QFile::encodeName(root.filePath("root-link")).toStdString(), recorder);
        QCOMPARE(recorder.lines, (QStringList{"f doc.xml", "left "}));
    }

    void passes_on_over_an_unlistable_folder() {
        if (platform::running_as_administrator()) {
            QSKIP("the administrator lists every folder");
        }
        QTemporaryDir root;
        write_file(root.filePath("locked/hidden.xml"));
        QVERIFY(
            set_permissions(root.filePath("locked").toStdString(), std::filesystem::perms::none));
        Recorder recorder;
        platform::walk_tree(QFile::encodeName(root.path()).toStdString(), recorder);
        QVERIFY(set_permissions(root.filePath("locked").toStdString(),
                                std::filesystem::perms::owner_all));
        QCOMPARE(recorder.lines,
                 (QStringList{"d locked", "left ", "unlistable locked: Permission denied",
                              "left locked"}));
    }

    void a_missing_root_is_unlistable() {
        QTemporaryDir root;
        Recorder recorder;
        platform::walk_tree(QFile::encodeName(root.filePath("gone")).toStdString(), recorder);
        QCOMPARE(recorder.lines, (QStringList{"unlistable : No such file or directory", "left "}));
    }

    void stop_ends_the_walk_at_once() {
        QTemporaryDir root;
        write_file(root.filePath("only/deeper/x.xml"));
        Recorder recorder;
        recorder.stop_at = "deeper";
        platform::walk_tree(QFile::encodeName(root.path()).toStdString(), recorder);
        QCOMPARE(recorder.lines, (QStringList{"d only", "left ", "d only/deeper"}));
    }
};

QTEST_APPLESS_MAIN(DirectoryWalkTest)
#include "test_directory_walk.moc"
