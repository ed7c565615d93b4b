// Where a written file lands: a table of paths over one folder tree with links in and out of
// it, each resolved with the kernel's openat2 and again with the walk that stands in where the
// kernel has none. Confined beneath a folder, nothing may reach outside it; anywhere, the
// kernel's own files (/proc, magic links to a log) are refused; both ways a refused path leaves
// every file as it was.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "export/FileTarget.h"
#include "export/FileWrite.h"

using namespace quillfen;
namespace qt = quillfen::testing;

// Runs paths through ResolveFileTarget and checks the result code and then the content of the
// regular files in the tree. For a table row, resolve builds a new Tree, picks the resolver, takes
// a snapshot, resolves, writes where that succeeded, and compares the tree with the snapshot plus
// the one expected change. The choice of resolver outlives a row, so cleanup sets it back. The
// last two tests compare the device, folder inode and name that targets report, which is how two
// spellings of one file are matched.
Q_DECLARE_METATYPE(WriteFailure)
Q_DECLARE_METATYPE(PathScope)

namespace {

// The files of the tree start with kOld and a successful row writes kNew, so a write that lands in
// the wrong file shows up as a changed entry in the map from Files().
const QByteArray kOld("old");
const QByteArray kNew("the new picture");

// base/outside/secret.png, and base/root/ with a file, a folder, and links in, out and round.
class Tree {
public:
    // The order matters: folders come before the files and links in them, and log.txt is opened
    // before log-link.png is made, because that link's text holds the descriptor's number.
    Tree() {
        QDir(base_.path()).mkpath("outside");
        QDir(base_.path()).mkpath("root/sub");
        qt::WriteAll(Path("outside/secret.png"), kOld);
        qt::WriteAll(Path("root/sub/inner.png"), kOld);
        qt::WriteAll(Path("log.txt"), kOld);
        // The system reads a relative link from the folder that holds it, so "sub/inner.png" in
        // root/ means root/sub/inner.png, and "../outside" leaves root/.
        Link("sub/inner.png", "root/in-link.png");
        Link("../outside/secret.png", "root/up-link.png");
        Link(Path("root/sub/inner.png"), "root/abs-link.png");
        Link("../outside", "root/dir-link");
        Link("sub", "root/sub-link");
        // symlink() stores its target as plain text and does not look it up, so the two halves of
        // the loop and the dangling link can be made before, or without, what they name.
        Link("loop-b", "root/loop-a");
        Link("loop-a", "root/loop-b");
        Link("missing.png", "root/dangling.png");
        Link("/proc/self", "root/proc-link");
        ::mkfifo(QFile::encodeName(Path("root/fifo.png")).constData(), 0644);
        // The descriptor stays open as long as the tree does: /proc/self/fd/N exists only while N
        // is open, and both the %log row and log-link.png need it.
        log_ = ::open(QFile::encodeName(Path("log.txt")).constData(), O_WRONLY | O_APPEND);
        Link(QStringLiteral("/proc/self/fd/%1").arg(log_), "root/log-link.png");
        // O_PATH gives a handle that serves as the starting folder for openat-style calls but
        // cannot read or write the folder itself.
        root_ = ::open(QFile::encodeName(Path("root")).constData(), O_PATH | O_DIRECTORY);
    }
    // Both descriptors are closed here, before base_ is destroyed and removes the folder from
    // disk.
    ~Tree() {
        ::close(log_);
        ::close(root_);
    }

    // Relative to the base folder, not to root/, so paths inside the confined folder start with
    // "root/".
    QString Path(const QString& relative) const { return base_.filePath(relative); }
    int Root() const { return root_; }
    // The row's path with %base and %log filled in.
    QString Fill(QString path) const {
        // Both values exist only once a tree is built, so rows carry the placeholders and
        // resolve() fills them in. With log_ at 7, "/proc/self/fd/%log" becomes "/proc/self/fd/7".
        return path.replace("%base", base_.path()).replace("%log", QString::number(log_));
    }
    // Every regular file of the tree (not following links) with its content.
    QMap<QString, QByteArray> Files() const {
        QMap<QString, QByteArray> files;
        // Every folder of the tree, new ones too; links are not followed.
        const QString base = Path("");
        // Hidden entries are included so that a leftover file whose name starts with a dot also
        // ends up in the comparison.
        QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Cutting off the base can leave a slash in front; skipping empty sections drops it.
            // The keys then read "root/sub/inner.png", the same form as the lands column.
            const QString path =
                it.next().mid(base.size()).section('/', 0, -1, QString::SectionSkipEmpty);
            struct stat info {};
            // lstat sees the link and not its target, so a file reached by several links is listed
            // once under its real path. The FIFO is left out too, as reading it could block.
            if (::lstat(QFile::encodeName(Path(path)).constData(), &info) == 0 &&
                S_ISREG(info.st_mode))
                files[path] = qt::ReadFile(Path(path));
        }
        return files;
    }

private:
    // A failed QVERIFY returns from the function it stands in. Here that leaves Link alone: the
    // test is marked as failed while the constructor carries on.
    void Link(const QString& target, const QString& link) {
        QVERIFY(::symlink(QFile::encodeName(target).constData(),
                          QFile::encodeName(Path(link)).constData()) == 0);
    }

    QTemporaryDir base_;
    int log_ = -1;
    int root_ = -1;
};

} // namespace

class TestFileTarget : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row, also after one that failed and returned early, so a
    // row that chose the walk does not decide how the next test resolves.
    void cleanup() { UseKernelPathResolution(true); }

    void resolve_data() {
        QTest::addColumn<bool>("kernel");
        QTest::addColumn<PathScope>("scope");
        QTest::addColumn<QString>("path");
        QTest::addColumn<WriteFailure>("failure");
        QTest::addColumn<QString>("lands"); // the file that gets the bytes, from base
        QTest::addColumn<bool>("create");   // FolderCreation::Make

        // path may hold %base or %log. lands is relative to the base folder and is empty when the
        // row expects a refusal.
        struct Row {
            const char* name;
            PathScope scope;
            const char* path;
            WriteFailure failure;
            const char* lands;
        };
        constexpr PathScope in = PathScope::Beneath, any = PathScope::Anywhere;
        using F = WriteFailure;
        // Beneath rows start at root/, Anywhere rows are absolute. "sub/../new.png" steps down and
        // back to root/ and is accepted, while "sub/../../outside/secret.png" climbs one level
        // further, to the base, and is refused.
        const Row rows[] = {
            {"a new name", in, "new.png", F::None, "root/new.png"},
            {"a file in a subfolder", in, "sub/inner.png", F::None, "root/sub/inner.png"},
            {".. that stays inside", in, "sub/../new.png", F::None, "root/new.png"},
            {"a folder link inside", in, "sub-link/inner.png", F::None, "root/sub/inner.png"},
            {"a file link inside: its target", in, "in-link.png", F::None, "root/sub/inner.png"},
            {"a dangling link: the link itself", in, "dangling.png", F::None, "root/dangling.png"},
            {"../ out of the folder", in, "../outside/x.png", F::OutsideFolder, ""},
            {"../ out from a subfolder", in, "sub/../../outside/secret.png", F::OutsideFolder, ""},
            {"an absolute path, even inside", in, "%base/root/new.png", F::OutsideFolder, ""},
            {"a file link out", in, "up-link.png", F::OutsideFolder, ""},
            {"a folder link out", in, "dir-link/secret.png", F::OutsideFolder, ""},
            {"an absolute link, even inside", in, "abs-link.png", F::OutsideFolder, ""},
            {"a link to /proc", in, "proc-link/status", F::OutsideFolder, ""},
            {"a loop of links", in, "loop-a", F::NotRegularFile, ""},
            {"a FIFO", in, "fifo.png", F::NotRegularFile, ""},
            {"a folder", in, "sub", F::IsFolder, ""},
            {"last part empty", in, "sub/", F::NotAFileName, ""},
            {"last part ..", in, "sub/..", F::NotAFileName, ""},
            {"last part .", in, ".", F::NotAFileName, ""},
            {"a missing folder", in, "missing/x.png", F::FolderMissing, ""},
            {"empty", in, "", F::NoName, ""},
            {"anywhere: a file link out is followed", any, "%base/root/up-link.png", F::None,
             "outside/secret.png"},
            {"anywhere: an absolute link", any, "%base/root/abs-link.png", F::None,
             "root/sub/inner.png"},
            {"anywhere: a magic link to the log", any, "/proc/self/fd/%log", F::NotRegularFile, ""},
            {"anywhere: a link to that magic link", any, "%base/root/log-link.png",
             F::NotRegularFile, ""},
            {"anywhere: /dev/stdout", any, "/dev/stdout", F::NotRegularFile, ""},
            {"anywhere: /proc/self/exe, the program", any, "/proc/self/exe", F::NotRegularFile, ""},
            {"anywhere: a /proc file", any, "/proc/self/comm", F::NotRegularFile, ""},
            {"anywhere: through /proc/self/cwd", any, "/proc/self/cwd/x.png", F::NotRegularFile,
             ""},
            {"anywhere: /dev/null", any, "/dev/null", F::NotRegularFile, ""},
            {"anywhere: a tmpfs below /dev", any, "/dev/shm/quillfen-target.png", F::NotRegularFile,
             ""},
            {"anywhere: .. above the tree", any, "%base/root/../outside/new.png", F::None,
             "outside/new.png"},
        };
        // Missing folders made, each through the same resolution as the file.
        const Row made[] = {
            {"made: nested folders", in, "new/a/b.png", F::None, "root/new/a/b.png"},
            {"made: through a folder link inside", in, "sub-link/new/x.png", F::None,
             "root/sub/new/x.png"},
            {"made: through a folder link out", in, "dir-link/new/x.png", F::OutsideFolder, ""},
            {"made: .. out after a new folder", in, "new/../../outside/n/x.png", F::OutsideFolder,
             ""},
            {"made: never below /sys", any, "/sys/quillfen-new/x.png", F::NotRegularFile, ""},
            {"made: anywhere", any, "%base/root/new/x.png", F::None, "root/new/x.png"},
        };
        // Every row runs once per resolver with the same expected result, so the walk is held to
        // exactly what openat2 gives. The suffix in the row's name tells which one failed.
        for (const bool kernel : {true, false}) {
            for (const Row& row : rows)
                QTest::addRow("%s (%s)", row.name, kernel ? "openat2" : "walk")
                    << kernel << row.scope << QString::fromUtf8(row.path) << row.failure
                    << QString::fromUtf8(row.lands) << false;
            for (const Row& row : made)
                QTest::addRow("%s (%s)", row.name, kernel ? "openat2" : "walk")
                    << kernel << row.scope << QString::fromUtf8(row.path) << row.failure
                    << QString::fromUtf8(row.lands) << true;
        }
        // Built by hand because Row holds C strings: fromUtf8 would stop at the NUL and hand over
        // plain "x.sh".
        QTest::addRow("a NUL (openat2)") << true << in << QStringLiteral("x.sh") + QChar(0) + ".png"
                                         << F::NameHasNul << "" << false;
    }

    void resolve() {
        QFETCH(bool, kernel);
        QFETCH(PathScope, scope);
        QFETCH(QString, path);
        QFETCH(WriteFailure, failure);
        QFETCH(QString, lands);
        QFETCH(bool, create);
        Tree tree;
        UseKernelPathResolution(kernel);
        // Taken before resolving, so a file created or emptied by the resolution itself would also
        // count as a difference. Folders are not in the map and need no entry when they are made.
        QMap<QString, QByteArray> expected = tree.Files();

        FileTarget target;
        // AT_FDCWD means the current folder to openat-style calls. The Anywhere rows are absolute,
        // so it has no influence on where they lead.
        const int root = scope == PathScope::Beneath ? tree.Root() : AT_FDCWD;
        QCOMPARE(ResolveFileTarget(tree.Fill(path), &target, root, scope,
                                   create ? FolderCreation::Make : FolderCreation::None),
                 failure);
        // One entry changes or is added. For "in-link.png" it is root/sub/inner.png; for
        // "dangling.png" a new key root/dangling.png appears, since the link was no regular file
        // before.
        if (failure == WriteFailure::None) {
            QCOMPARE(WriteFileBytesAt(target, kNew), WriteFailure::None);
            expected[lands] = kNew;
        } else {
            // A refused path must leave the target without a folder descriptor, so nothing can be
            // written through it by mistake.
            QCOMPARE(target.Folder(), -1);
        }
        QCOMPARE(tree.Files(), expected);
    }

    // One file, named two ways: the same folder and name, so a batch can tell that two lines
    // write one file.
    void aliasesResolveToOneFile() {
        Tree tree;
        FileTarget direct, throughLink;
        QCOMPARE(ResolveFileTarget(QStringLiteral("sub/inner.png"), &direct, tree.Root(),
                                   PathScope::Beneath),
                 WriteFailure::None);
        QCOMPARE(ResolveFileTarget(QStringLiteral("in-link.png"), &throughLink, tree.Root(),
                                   PathScope::Beneath),
                 WriteFailure::None);
        // Both paths end in the folder root/sub with the name inner.png, so the three parts agree
        // although one path never mentions sub.
        QCOMPARE(direct.Device(), throughLink.Device());
        QCOMPARE(direct.FolderInode(), throughLink.FolderInode());
        QCOMPARE(direct.Name(), throughLink.Name());
    }

    // A dangling link is replaced itself, but the name it points to is among the names it
    // reached: a batch line naming that file and one naming the link claim one file.
    void danglingLinkReachesItsTarget() {
        Tree tree;
        FileTarget link, target;
        QCOMPARE(ResolveFileTarget(QStringLiteral("dangling.png"), &link, tree.Root(),
                                   PathScope::Beneath),
                 WriteFailure::None);
        QVERIFY(link.ReplacesLink());
        QCOMPARE(link.Name(), QByteArray("dangling.png"));
        // The link's own name comes first and the name it points to comes last; a plain file, as
        // checked below, has just one.
        QCOMPARE(link.Names().size(), size_t(2));
        QCOMPARE(link.Names().front().name, QByteArray("dangling.png"));
        const FileKey& end = link.Names().back();
        // The end's name alone works as a path here because the link points into root/ itself, the
        // folder that Root() stands for.
        QCOMPARE(ResolveFileTarget(QFile::decodeName(end.name), &target, tree.Root(),
                                   PathScope::Beneath),
                 WriteFailure::None);
        QCOMPARE(target.Names().size(), size_t(1));
        QCOMPARE(target.Names().front().device, end.device);
        QCOMPARE(target.Names().front().folder, end.folder);
        QCOMPARE(target.Names().front().name, end.name);
    }
};

QTEST_GUILESS_MAIN(TestFileTarget)
#include "test_file_target.moc"
