// The save flow: the dialog's settings on a real Qt file dialog, what lands on disk for each
// answer (the bytes follow the name's extension), and failed saves that must keep the old file,
// leave no temporary file behind and tell the user why in the program's words. Saves that need a
// file-size limit or a read-only folder run in a child process.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "Files.h"
#include "app/CommonDlg.h"
#include "app/SaveFlow.h"
#include "app/SaveMessages.h"
#include "export/FileWrite.h"
#include "export/PictureExport.h"
#include "export/PictureFile.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"

using namespace quillfen;
namespace qt = quillfen::testing;
using qt::Entries;
using qt::WriteAll;

Q_DECLARE_METATYPE(PictureFormat)

namespace {

// What the flow told the user, instead of message boxes.
class RecordedMessages : public SaveMessages {
public:
    struct Failure {
        QWidget* owner;
        QString path;
        QString reason;
    };
    int saved = 0;
    QList<Failure> failures;

    void ShowSaved() override { ++saved; }
    void ShowSaveFailed(QWidget* owner, const QString& path, const QString& reason) override {
        failures.append({owner, path, reason});
    }
};

// What a configured dialog showed when it opened.
struct DialogSeen {
    QString directory;
    QString selected;
};

// A dialog answered by the test: records what it was pre-filled with, then gives answer.
CommonDlg::Runner Answer(std::optional<QString> answer, QList<DialogSeen>* seen = nullptr) {
    return [answer, seen](QFileDialog& dialog) {
        if (seen)
            seen->append({dialog.directory().absolutePath(), dialog.selectedFiles().value(0)});
        return answer;
    };
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Content an earlier file had: longer than the picture, and no BMP.
QByteArray OldContent() {
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char('a' + i % 26));
    return bytes;
}

// Runs act once on the first visible modal widget of type T other than skip, polling from the
// event loop that the modal widget runs. The watch ends with scope; after 10 s without such a
// widget it closes whatever modal widget is up, so that a test fails instead of hanging.
template <class T>
void WhenModal(QObject* scope, std::function<void(T*)> act, QWidget* skip = nullptr) {
    auto* timer = new QTimer(scope);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, skip, ticks] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* widget = qobject_cast<T*>(modal);
        if (!widget || widget == skip || !widget->isVisible()) {
            if (++*ticks < 500)
                return;
            timer->stop();
            if (modal) {
                qWarning("no %s came up; closing %s", T::staticMetaObject.className(),
                         modal->metaObject()->className());
                modal->close();
            }
            return;
        }
        timer->stop();
        act(widget);
    });
    timer->start(20);
}

struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
};

// Records the next message box and presses its first button.
void RecordNextBox(QObject* scope, BoxSeen* seen) {
    WhenModal<QMessageBox>(scope, [seen](QMessageBox* box) {
        *seen = {true,
                 box->windowTitle(),
                 box->text(),
                 box->icon(),
                 box->standardButtons(),
                 box->windowModality(),
                 box->parentWidget()};
        box->buttons().constFirst()->click();
    });
}

// The largest difference in one colour channel that a saved JPEG may have from the screen.
constexpr int kJpegWorstChannelError = 32;

// Empty when bytes are a baseline JPEG file of three components, each at full resolution;
// otherwise what is wrong.
QString CheckBaselineFullChroma(const QByteArray& bytes) {
    if (!bytes.startsWith("\xFF\xD8"))
        return QStringLiteral("no JPEG start: %1").arg(QString(bytes.left(4).toHex(' ')));
    qsizetype at = 2;
    while (at + 4 <= bytes.size() && uchar(bytes[at]) == 0xFF) {
        const uchar marker = uchar(bytes[at + 1]);
        const int length = uchar(bytes[at + 2]) << 8 | uchar(bytes[at + 3]);
        if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return QStringLiteral("not baseline: frame marker FF %1").arg(marker, 2, 16);
        if (marker == 0xC0) {
            const int components = uchar(bytes[at + 9]);
            if (components != 3)
                return QStringLiteral("%1 components").arg(components);
            for (int c = 0; c < 3; ++c)
                if (uchar(bytes[at + 11 + 3 * c]) != 0x11)
                    return QStringLiteral("component %1 subsampled").arg(c);
            return {};
        }
        at += 2 + length;
    }
    return QStringLiteral("no frame header");
}

// The picture as libjpeg-turbo's own djpeg reads it; null when it refuses.
QImage DecodeWithDjpeg(const QString& path) {
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-ppm"), path});
    if (!djpeg.waitForFinished(30000) || djpeg.exitStatus() != QProcess::NormalExit ||
        djpeg.exitCode() != 0)
        return {};
    return QImage::fromData(djpeg.readAllStandardOutput(), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

constexpr char kPathVariable[] = "QUILLFEN_TEST_SAVE_PATH";
constexpr char kSetupVariable[] = "QUILLFEN_TEST_SAVE_SETUP";
constexpr int kSetupImpossible = 77;
constexpr uid_t kNobody = 65534;

// The boxes a child logged through DismissMessageBoxesAndLog, as (title, text) pairs.
QList<QPair<QString, QString>> LoggedBoxes(const QByteArray& out) {
    QList<QPair<QString, QString>> boxes;
    const QString all = QString::fromUtf8(out);
    qsizetype at = 0;
    while ((at = all.indexOf(QStringLiteral("BOX-TITLE: "), at)) >= 0) {
        const qsizetype titleEnd = all.indexOf(QLatin1Char('\n'), at);
        const qsizetype textStart = all.indexOf(QStringLiteral("BOX-TEXT: "), titleEnd) + 10;
        const qsizetype textEnd = all.indexOf(QStringLiteral("\nBOX-END"), textStart);
        boxes.append(
            {all.mid(at + 11, titleEnd - at - 11), all.mid(textStart, textEnd - textStart)});
        at = textEnd;
    }
    return boxes;
}

} // namespace

class TestSaveFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cancelTouchesNothing();
    void bytesFollowTheName_data();
    void bytesFollowTheName();
    void replacesLongerFileCompletely();
    void secondDialogOpensWithFirstPath();
    void startFolderWithoutFolderInName_data();
    void startFolderWithoutFolderInName();
    void lastFolderIsRememberedAcrossRuns();
    void emptyPictureIsFailedSave();
    void writeBytesToFileEdges();
    void failedSaveKeepsFileAndTellsUser_data();
    void failedSaveKeepsFileAndTellsUser();
    void messageBoxes_data();
    void messageBoxes();
    void successShowsRealConfirmation();
    void nameFilters_data();
    void nameFilters();
    void realDialogIsConfigured();
    void realDialogAnswers_data();
    void realDialogAnswers();
    void dialogNeverOpensListedFiles();

private:
    DrawSurface panel_;
};

void TestSaveFlow::cancelTouchesNothing() {
    QTemporaryDir dir;
    CommonDlg dialog;
    dialog.FileName = dir.filePath(QStringLiteral("earlier.jpg"));
    dialog.SetRunner(Answer(std::nullopt));
    RecordedMessages messages;
    RunSaveFlow(panel_, dialog, nullptr, messages);
    QCOMPARE(dialog.FileName, dir.filePath(QStringLiteral("earlier.jpg")));
    QCOMPARE(Entries(dir.path()), QStringList());
    QCOMPARE(messages.saved, 0);
    QCOMPARE(messages.failures.size(), 0);
}

void TestSaveFlow::initTestCase() {
    // A real strip's kind of picture: the engine's header and red, underlined words on it, so
    // that a lossy or a shifted encoding shows.
    panel_.SetBackgroundPicture(EngineBackground(EngineRow(EngineBaidu)));
    panel_.SetTextColor(204);
    panel_.SetFontUnderline(1);
    panel_.WriteAt(240, 70, TextFromUnicode(u"Tamsel Ravik 夸克"));
}

void TestSaveFlow::bytesFollowTheName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<PictureFormat>("format");
    QTest::newRow(".jpg: JPEG") << QStringLiteral("strip.jpg") << PictureFormat::Jpeg;
    QTest::newRow(".JPEG in capitals: JPEG") << QStringLiteral("strip.JPEG") << PictureFormat::Jpeg;
    QTest::newRow(".png: PNG") << QStringLiteral("strip.png") << PictureFormat::Png;
    QTest::newRow(".bmp: the BMP") << QStringLiteral("strip.bmp") << PictureFormat::Bmp;
    QTest::newRow("no extension: the BMP") << QStringLiteral("strip") << PictureFormat::Bmp;
    QTest::newRow("another extension: the BMP")
        << QStringLiteral("strip.gif") << PictureFormat::Bmp;
    QTest::newRow("Chinese name") << QStringLiteral("搜索结果.jpg") << PictureFormat::Jpeg;
    // The other platform's 260-byte name buffer is no limit here.
    QTest::newRow("path longer than 260 bytes")
        << QStringLiteral("%1/%2/strip.png").arg(QString(120, 'd'), QString(120, 'e'))
        << PictureFormat::Png;
}

void TestSaveFlow::bytesFollowTheName() {
    QFETCH(QString, name);
    QFETCH(PictureFormat, format);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    CommonDlg dialog;
    dialog.SetRunner(Answer(path));
    RecordedMessages messages;
    RunSaveFlow(panel_, dialog, nullptr, messages);
    QCOMPARE(messages.saved, 1);
    QCOMPARE(messages.failures.size(), 0);
    QCOMPARE(Entries(QFileInfo(path).absolutePath()), QStringList{QFileInfo(path).fileName()});

    const QByteArray written = ReadAll(path);
    const QImage shown = panel_.OffscreenImage().convertToFormat(QImage::Format_RGB32);
    switch (format) {
    case PictureFormat::Bmp:
        QCOMPARE(written.size(), 251514);
        QVERIFY(written == GetPicture(panel_));
        break;
    case PictureFormat::Png: {
        QVERIFY(written.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage read = QImage::fromData(written, "PNG").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(read, shown); // lossless
        break;
    }
    case PictureFormat::Jpeg: {
        const QString problem = CheckBaselineFullChroma(written);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QImage read = DecodeWithDjpeg(path);
        QVERIFY2(!read.isNull(), "djpeg could not read it");
        QCOMPARE(read.size(), shown.size());
        // Quality 95 at full colour resolution: close everywhere, even at the red underlines.
        int worst = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = read.pixel(x, y), b = shown.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= kJpegWorstChannelError, qPrintable(QString::number(worst)));
        break;
    }
    }
    QCOMPARE(dialog.FileName, path);
}

void TestSaveFlow::replacesLongerFileCompletely() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.bmp"));
    QVERIFY(WriteAll(path, OldContent()));
    CommonDlg dialog;
    dialog.SetRunner(Answer(path));
    RecordedMessages messages;
    RunSaveFlow(panel_, dialog, nullptr, messages);
    const QByteArray written = ReadAll(path);
    QCOMPARE(written.size(), 251514);
    QVERIFY(written == GetPicture(panel_));
    QCOMPARE(messages.saved, 1);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("strip.bmp")});
}

void TestSaveFlow::secondDialogOpensWithFirstPath() {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.jpg"));
    QList<DialogSeen> seen;
    CommonDlg dialog;
    RecordedMessages messages;
    dialog.SetRunner(Answer(first, &seen));
    RunSaveFlow(panel_, dialog, nullptr, messages);
    dialog.SetRunner(Answer(std::nullopt, &seen));
    RunSaveFlow(panel_, dialog, nullptr, messages);
    RunSaveFlow(panel_, dialog, nullptr, messages);

    QCOMPARE(seen.size(), 3);
    for (int i = 1; i < 3; ++i) {
        QCOMPARE(seen[i].selected, first);
        QCOMPARE(seen[i].directory, dir.path());
    }
    QCOMPARE(dialog.FileName, first);
    QCOMPARE(messages.saved, 1);
}

void TestSaveFlow::startFolderWithoutFolderInName_data() {
    QTest::addColumn<bool>("havePictures");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expectedFolder"); // relative to the home folder
    QTest::addColumn<QString>("expectedSelected");
    QTest::newRow("empty name, pictures folder: starts there")
        << true << QString() << QStringLiteral("Pictures") << QString();
    QTest::newRow("empty name, no pictures folder: starts at home")
        << false << QString() << QString() << QString();
    QTest::newRow("bare name: pictures folder, name kept")
        << true << QStringLiteral("strip.jpg") << QStringLiteral("Pictures")
        << QStringLiteral("Pictures/strip.jpg");
}

void TestSaveFlow::startFolderWithoutFolderInName() {
    QFETCH(bool, havePictures);
    QFETCH(QString, fileName);
    QFETCH(QString, expectedFolder);
    QFETCH(QString, expectedSelected);

    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // No user-dirs.dirs: the pictures folder is HOME/Pictures.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    if (havePictures)
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Pictures")));

    SetRememberedFolder({}); // the very first run
    QList<DialogSeen> seen;
    CommonDlg dialog;
    dialog.FileName = fileName;
    dialog.SetRunner(Answer(std::nullopt, &seen));
    const bool confirmed = dialog.OpenDialog(nullptr);
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

    QVERIFY(!confirmed);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].directory, QDir(home.path()).absoluteFilePath(expectedFolder));
    if (!expectedSelected.isEmpty())
        QCOMPARE(seen[0].selected, home.filePath(expectedSelected));
}

void TestSaveFlow::emptyPictureIsFailedSave() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.jpg"));
    QVERIFY(WriteAll(path, OldContent()));
    QWidget owner;
    RecordedMessages messages;
    QVERIFY(!SavePictureFile(ByteString(), path, &owner, messages));
    QVERIFY(ReadAll(path) == OldContent());
    QCOMPARE(messages.saved, 0);
    QCOMPARE(messages.failures.size(), 1);
    QCOMPARE(messages.failures[0].owner, &owner);
    QCOMPARE(messages.failures[0].path, path);
    QCOMPARE(messages.failures[0].reason, QStringLiteral("未能取得图片。"));
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("strip.jpg")});
}

void TestSaveFlow::writeBytesToFileEdges() {
    QTemporaryDir dir;
    QString reason;
    QVERIFY(!WriteBytesToFile(QString(), QByteArray("BM"), &reason));
    QCOMPARE(reason, QStringLiteral("没有给出文件名。"));
    QCOMPARE(Entries(dir.path()), QStringList());

    // The write itself takes zero bytes as an empty file; refusing an empty picture is the
    // flow's business.
    const QString empty = dir.filePath(QStringLiteral("empty.bmp"));
    QVERIFY(WriteAll(empty, OldContent()));
    QVERIFY(WriteBytesToFile(empty, QByteArray(), &reason));
    QVERIFY(QFileInfo::exists(empty));
    QCOMPARE(QFileInfo(empty).size(), 0);
}

void TestSaveFlow::failedSaveKeepsFileAndTellsUser_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason"); // the box's third line
    QTest::newRow("file-size limit (ulimit -f)")
        << QStringLiteral("size-limit") << QStringLiteral("文件超出了允许的大小。");
    // Root meets a read-only mount, anyone else a folder and a file without write permission.
    QTest::newRow("read-only folder")
        << QStringLiteral("read-only")
        << (geteuid() == 0 ? QStringLiteral("这个位置是只读的。")
                           : QStringLiteral("这个文件是只读的，没有替换它。"));
    // In a folder of the user's own, which would take a new file; root saves as the user nobody.
    QTest::newRow("a file the user made read-only (0444)")
        << QStringLiteral("read-only-file") << QStringLiteral("这个文件是只读的，没有替换它。");
    QTest::newRow("folder is gone") << QStringLiteral("gone") << QStringLiteral("文件夹不存在。");
    QTest::newRow("path names a folder")
        << QStringLiteral("is-folder") << QStringLiteral("这是一个文件夹，不是文件。");
    QTest::newRow("path names a FIFO")
        << QStringLiteral("fifo") << QStringLiteral("这不是一个普通文件，图片不能保存到这里。");
}

void TestSaveFlow::failedSaveKeepsFileAndTellsUser() {
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkdir(folder));
    // A BMP name: the picture is then 251,514 bytes, well past the child's size limit.
    const QString existing = folder + QStringLiteral("/strip.bmp");
    QVERIFY(WriteAll(existing, OldContent()));

    QString target = existing;
    QString childSetup = setup;
    QStringList expectedEntries{QStringLiteral("strip.bmp")};
    bool chmodded = false;
    if (setup == QLatin1String("gone")) {
        const QString gone = dir.filePath(QStringLiteral("gone"));
        QVERIFY(QDir().mkdir(gone));
        QVERIFY(QDir().rmdir(gone));
        target = gone + QStringLiteral("/strip.bmp");
    } else if (setup == QLatin1String("is-folder")) {
        target = folder + QStringLiteral("/album.jpg");
        QVERIFY(QDir().mkdir(target));
        QVERIFY(WriteAll(target + QStringLiteral("/inside.txt"), "kept"));
        expectedEntries = QStringList{QStringLiteral("album.jpg"), QStringLiteral("strip.bmp")};
    } else if (setup == QLatin1String("fifo")) {
        target = folder + QStringLiteral("/pipe.jpg");
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
        expectedEntries = QStringList{QStringLiteral("pipe.jpg"), QStringLiteral("strip.bmp")};
    } else if (setup == QLatin1String("read-only") && geteuid() != 0) {
        // chmod stops a normal user; root needs the read-only mount that the child makes. The
        // file is read-only too, or it would be rewritten in place.
        QVERIFY(QFile::setPermissions(existing, QFile::ReadOwner));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        chmodded = true;
        childSetup = QStringLiteral("plain");
    } else if (setup == QLatin1String("read-only-file")) {
        QVERIFY(QFile::setPermissions(existing,
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        if (geteuid() == 0) {
            QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
            for (const QString& path : {folder, existing})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
        } else {
            childSetup = QStringLiteral("plain");
        }
    }

    qputenv(kPathVariable, QFile::encodeName(target));
    qputenv(kSetupVariable, childSetup.toUtf8());
    const qt::ChildResult result = qt::RunSelfAsChild(QStringLiteral("failed-save"));
    if (chmodded) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(existing, QFile::ReadOwner | QFile::WriteOwner);
    }

    if (result.status == QProcess::NormalExit && result.exitCode == kSetupImpossible)
        QSKIP(qPrintable(QStringLiteral("cannot make this failure here: %1")
                             .arg(QString::fromUtf8(result.out).trimmed())));
    QVERIFY2(result.status == QProcess::NormalExit && result.exitCode == 0, result.out.constData());
    QVERIFY2(result.out.contains("FLOW-DONE"), result.out.constData());

    const auto boxes = LoggedBoxes(result.out);
    QVERIFY2(boxes.size() == 1, result.out.constData());
    QCOMPARE(boxes[0].first, QStringLiteral("错误"));
    QCOMPARE(boxes[0].second.split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("图片保存失败！"), target, reason}));
    QVERIFY(!result.out.contains("保存成功！"));

    QVERIFY2(ReadAll(existing) == OldContent(), "the existing file changed");
    QCOMPARE(Entries(folder), expectedEntries);
    if (setup == QLatin1String("is-folder"))
        QCOMPARE(ReadAll(target + QStringLiteral("/inside.txt")), QByteArray("kept"));
    if (setup == QLatin1String("gone"))
        QVERIFY(!QFileInfo::exists(QFileInfo(target).absolutePath()));
    if (setup == QLatin1String("fifo")) {
        struct stat node {};
        QVERIFY(::lstat(QFile::encodeName(target).constData(), &node) == 0 &&
                S_ISFIFO(node.st_mode));
    }
}

// Runs of the program, each a process of its own, with one home and configuration folder: each
// opens the save dialog, and confirms answer in it unless answer is empty. The folder each
// dialog started in, or the child's output when it gave none.
QString DialogFolderOfRun(const QString& home, const QString& answer) {
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv(kPathVariable, QFile::encodeName(answer));
    const qt::ChildResult result = qt::RunSelfAsChild(QStringLiteral("save-dialog-run"));
    const QString out = QString::fromUtf8(result.out);
    const qsizetype at = out.indexOf(QStringLiteral("STARTED-IN: "));
    return at < 0 ? out : out.mid(at + 12).section(QLatin1Char('\n'), 0, 0);
}

void TestSaveFlow::lastFolderIsRememberedAcrossRuns() {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    const QString pictures = home.filePath(QStringLiteral("Pictures"));
    const QString album = home.filePath(QStringLiteral("album"));
    QVERIFY(QDir().mkdir(pictures) && QDir().mkdir(album));

    // The first run starts where it always did, and the user saves into another folder.
    QCOMPARE(DialogFolderOfRun(home.path(), album + QStringLiteral("/strip.jpg")), pictures);
    QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral(".config/quillfen/quillfen.conf"))));
    // The next run starts there, and so does the one after a run that only cancelled.
    QCOMPARE(DialogFolderOfRun(home.path(), QString()), album);
    QCOMPARE(DialogFolderOfRun(home.path(), QString()), album);
    // A remembered folder that is gone is passed over.
    QVERIFY(QDir(album).removeRecursively());
    QCOMPARE(DialogFolderOfRun(home.path(), QString()), pictures);
}

// In the child: one run's save dialog, answered as the parent asked, in the home and
// configuration folder that the parent gave this run.
static int RunSaveDialogChild(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString answer = QFile::decodeName(qgetenv(kPathVariable));
    QList<DialogSeen> seen;
    CommonDlg dialog;
    dialog.SetRunner(Answer(answer.isEmpty() ? std::nullopt : std::optional(answer), &seen));
    dialog.OpenDialog(nullptr);
    std::printf("STARTED-IN: %s\n", seen.isEmpty() ? "" : seen[0].directory.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

// In the child: makes the failure asked for, then runs the whole flow with the program's own
// message boxes, which are logged and dismissed.
static int RunFailedSaveChild(int argc, char** argv) {
    const QString path = QFile::decodeName(qgetenv(kPathVariable));
    const QByteArray setup = qgetenv(kSetupVariable);
    if (setup == "size-limit") {
        // Files may grow to 64 KiB, a quarter of the picture; the write then fails with EFBIG
        // instead of the signal ending the process, as in the program.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::printf("setrlimit failed\n");
            return kSetupImpossible;
        }
    } else if (setup == "read-only-file") {
        // Root may write any file: the save is the user nobody's, whose folder it is.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            std::printf("cannot become nobody: %s\n", std::strerror(errno));
            return kSetupImpossible;
        }
    } else if (setup == "read-only") {
        // Root writes through chmod, so the folder is mounted read-only in a mount namespace of
        // this process alone.
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                  nullptr) != 0) {
            std::printf("no private read-only mount: %s\n", std::strerror(errno));
            return kSetupImpossible;
        }
    }

    QApplication app(argc, argv);
    QWidget owner;
    DrawSurface panel;
    CommonDlg dialog;
    dialog.SetRunner(Answer(path));
    qt::DismissMessageBoxesAndLog();
    OnSaveClicked(panel, dialog, &owner);
    std::printf("FLOW-DONE\n");
    std::fflush(stdout);
    return 0;
}

void TestSaveFlow::messageBoxes_data() {
    QTest::addColumn<bool>("failure");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("ownedByMainWindow");
    QTest::newRow("saved: no icon, no owner, whole program blocked")
        << false << QStringLiteral("恭喜你！") << QStringLiteral("保存成功！")
        << int(QMessageBox::NoIcon) << false;
    QTest::newRow("failed: warning owned by the main window")
        << true << QStringLiteral("错误")
        << QStringLiteral("图片保存失败！\n/srv/pictures/strip.jpg\n磁盘空间不足。")
        << int(QMessageBox::Warning) << true;
}

void TestSaveFlow::messageBoxes() {
    QFETCH(bool, failure);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(bool, ownedByMainWindow);
    QWidget owner;
    BoxSeen seen;
    QObject scope;
    RecordNextBox(&scope, &seen);
    MessageBoxSaveMessages messages;
    if (failure)
        messages.ShowSaveFailed(&owner, QStringLiteral("/srv/pictures/strip.jpg"),
                                QStringLiteral("磁盘空间不足。"));
    else
        messages.ShowSaved();
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.parent, ownedByMainWindow ? &owner : nullptr);
    if (!ownedByMainWindow)
        QCOMPARE(seen.modality, Qt::ApplicationModal);
}

// The whole flow with the program's boxes: a successful save shows the confirmation only.
void TestSaveFlow::successShowsRealConfirmation() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.bmp"));
    CommonDlg dialog;
    dialog.SetRunner(Answer(path));
    QWidget owner;
    BoxSeen seen;
    QObject scope;
    RecordNextBox(&scope, &seen);
    OnSaveClicked(panel_, dialog, &owner);
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("恭喜你！"));
    QCOMPARE(seen.text, QStringLiteral("保存成功！"));
    QCOMPARE(ReadAll(path).size(), 251514);
}

void TestSaveFlow::nameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("the save dialog's one entry")
        << QStringLiteral("JPG图片（*.jpg）|*.jpg")
        << QStringList{QStringLiteral("JPG图片（*.jpg） (*.jpg)")};
    QTest::newRow("two entries, pattern list with semicolons")
        << QStringLiteral("图片|*.jpg;*.bmp|所有文件|*.*")
        << QStringList{QStringLiteral("图片 (*.jpg *.bmp)"), QStringLiteral("所有文件 (*.*)")};
    QTest::newRow("trailing white space and || dropped")
        << QStringLiteral("BMP|*.bmp||  \t") << QStringList{QStringLiteral("BMP (*.bmp)")};
    QTest::newRow("label without pattern left out")
        << QStringLiteral("BMP|*.bmp|JPG") << QStringList{QStringLiteral("BMP (*.bmp)")};
    QTest::newRow("empty: no filters") << QString() << QStringList();
}

void TestSaveFlow::nameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(QtNameFilters(filter), expected);
}

// The real Qt dialog, inspected while it is open, then cancelled.
void TestSaveFlow::realDialogIsConfigured() {
    QTemporaryDir dir;
    const QString earlier = dir.filePath(QStringLiteral("earlier.jpg"));
    QWidget owner;
    auto* button = new QPushButton(QStringLiteral("图片另存为"), &owner);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QApplication::setActiveWindow(&owner);
    button->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), button);
    QSignalSpy clicks(button, &QPushButton::clicked);
    auto clickButton = [&] {
        // Through the window system, where modality applies.
        QTest::mouseClick(owner.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&owner, button->rect().center()));
    };
    clickButton();
    QCOMPARE(clicks.size(), 1); // the click reaches the button while no dialog is open

    struct Seen {
        bool shown = false;
        QString title, directory, suffix, selectedFilter;
        QStringList filters, selected, typesShown;
        QFileDialog::AcceptMode acceptMode{};
        QFileDialog::FileMode fileMode{};
        bool confirmsOverwrite = false, qtDialog = false, ownedByMain = false;
        Qt::WindowModality modality = Qt::NonModal;
    } seen;
    QObject scope;
    WhenModal<QFileDialog>(&scope, [&](QFileDialog* dialog) {
        seen.shown = true;
        seen.title = dialog->windowTitle();
        seen.directory = dialog->directory().absolutePath();
        seen.suffix = dialog->defaultSuffix();
        seen.selectedFilter = dialog->selectedNameFilter();
        seen.filters = dialog->nameFilters();
        seen.selected = dialog->selectedFiles();
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < types->count(); ++i)
                seen.typesShown << types->itemText(i);
        seen.acceptMode = dialog->acceptMode();
        seen.fileMode = dialog->fileMode();
        seen.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        seen.qtDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
        seen.ownedByMain = dialog->parentWidget() == &owner;
        seen.modality = dialog->windowModality();
        // The main window takes no input while the dialog is open.
        clickButton();
        dialog->reject();
    });
    CommonDlg dialog;
    dialog.FileName = earlier;
    QVERIFY(!dialog.OpenDialog(&owner));

    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("请选择图片保存位置"));
    QCOMPARE(seen.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(seen.fileMode, QFileDialog::AnyFile);
    QCOMPARE(seen.filters, (QStringList{QStringLiteral("JPG图片（*.jpg） (*.jpg)"),
                                        QStringLiteral("PNG图片（*.png） (*.png)"),
                                        QStringLiteral("BMP图片（*.bmp） (*.bmp)")}));
    // The user sees the labels alone, which name their patterns already.
    QCOMPARE(seen.typesShown,
             (QStringList{QStringLiteral("JPG图片（*.jpg）"), QStringLiteral("PNG图片（*.png）"),
                          QStringLiteral("BMP图片（*.bmp）")}));
    QCOMPARE(seen.selectedFilter, QStringLiteral("JPG图片（*.jpg）"));
    QCOMPARE(seen.suffix, QStringLiteral("jpg"));
    QVERIFY(seen.confirmsOverwrite);
    QVERIFY(seen.qtDialog);
    QVERIFY(seen.ownedByMain);
    QVERIFY(seen.modality != Qt::NonModal);
    QCOMPARE(seen.selected, QStringList{earlier});
    QCOMPARE(seen.directory, dir.path());
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(dialog.FileName, earlier);
    QTRY_COMPARE(QApplication::focusWidget(), button);
}

void TestSaveFlow::realDialogAnswers_data() {
    QTest::addColumn<QString>("typed");     // into the name field, relative to the folder
    QTest::addColumn<bool>("exists");       // old.jpg is there before
    QTest::addColumn<QString>("promptYes"); // press this button of the prompt, if one comes
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("fileName"); // FileName afterwards, relative to the folder
    QTest::addColumn<QString>("prompt");   // a word the prompt must contain; empty: no prompt
    QTest::addColumn<int>("fileType"); // the file type chosen before saving: 0 JPG, 1 PNG, 2 BMP

    QTest::newRow("new name: accepted as typed")
        << QStringLiteral("new.jpg") << false << QString() << true << QStringLiteral("new.jpg")
        << QString() << 0;
    QTest::newRow("name without extension gets .jpg")
        << QStringLiteral("strip") << false << QString() << true << QStringLiteral("strip.jpg")
        << QString() << 0;
    QTest::newRow("other extension kept") << QStringLiteral("strip.bmp") << false << QString()
                                          << true << QStringLiteral("strip.bmp") << QString() << 0;
    QTest::newRow("existing file, replacing confirmed")
        << QStringLiteral("old.jpg") << true << QStringLiteral("yes") << true
        << QStringLiteral("old.jpg") << QStringLiteral("old.jpg") << 0;
    QTest::newRow("bare name of an existing .jpg asks before replacing")
        << QStringLiteral("old") << true << QStringLiteral("yes") << true
        << QStringLiteral("old.jpg") << QStringLiteral("old.jpg") << 0;
    QTest::newRow("existing file, replacing declined: dialog stays, then cancelled")
        << QStringLiteral("old.jpg") << true << QStringLiteral("no") << false
        << QStringLiteral("earlier.jpg") << QStringLiteral("old.jpg") << 0;
    QTest::newRow("folder that does not exist: refused, dialog stays, then cancelled")
        << QStringLiteral("nosuch/strip.jpg") << false << QStringLiteral("ok") << false
        << QStringLiteral("earlier.jpg") << QStringLiteral("nosuch") << 0;
    // A refusal names the types that are written.
    const QString written =
        QStringLiteral("能保存的格式：JPG（.jpg、.jpeg）、PNG（.png）、BMP（.bmp）。");
    for (const char* name :
         {"x.webp", "x.gif", "x.tif", "x.tiff", "x.avif", "x.heic", "x.svg", "x.ico", "X.WEBP"})
        QTest::addRow("%s: refused, dialog stays, then cancelled", name)
            << QString::fromLatin1(name) << false << QStringLiteral("ok") << false
            << QStringLiteral("earlier.jpg") << written << 0;
    QTest::newRow("x.webp.jpg: a JPEG, as the name ends")
        << QStringLiteral("x.webp.jpg") << false << QString() << true
        << QStringLiteral("x.webp.jpg") << QString() << 0;
    QTest::newRow("cancelled") << QString() << false << QString() << false
                               << QStringLiteral("earlier.jpg") << QString() << 0;
    QTest::newRow("PNG type chosen: a bare name gets .png")
        << QStringLiteral("strip") << false << QString() << true << QStringLiteral("strip.png")
        << QString() << 1;
    QTest::newRow("BMP type chosen: a bare name gets .bmp")
        << QStringLiteral("strip") << false << QString() << true << QStringLiteral("strip.bmp")
        << QString() << 2;
    QTest::newRow("PNG type chosen: a typed .jpg is kept")
        << QStringLiteral("strip.jpg") << false << QString() << true << QStringLiteral("strip.jpg")
        << QString() << 1;
}

// The real Qt dialog, answered by typing a name and pressing its save button.
void TestSaveFlow::realDialogAnswers() {
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(QString, promptYes);
    QFETCH(bool, confirmed);
    QFETCH(QString, fileName);
    QFETCH(QString, prompt);
    QFETCH(int, fileType);

    QTemporaryDir dir;
    if (exists)
        QVERIFY(WriteAll(dir.filePath(QStringLiteral("old.jpg")), OldContent()));
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    bool stayedOpen = false;
    BoxSeen box;
    QObject scope;
    WhenModal<QFileDialog>(&scope, [&](QFileDialog* dialog) {
        if (typed.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(name && buttons && types);
        // As a person picks from the list: Qt's dialog reacts to the activation.
        types->setCurrentIndex(fileType);
        emit types->activated(fileType);
        name->setText(typed);
        QAbstractButton* save = buttons->button(QDialogButtonBox::Save);
        QVERIFY(save && save->isEnabled());
        // A prompt opens inside the press; answer it from its own event loop.
        WhenModal<QMessageBox>(
            &scope,
            [&](QMessageBox* message) {
                box.shown = true;
                box.text = message->text();
                box.parent = message->parentWidget();
                for (QAbstractButton* b : message->buttons())
                    if (b->text().remove('&').compare(promptYes, Qt::CaseInsensitive) == 0)
                        return b->click();
                message->buttons().constFirst()->click();
            },
            dialog);
        save->click();
        stayedOpen = dialog->isVisible();
        if (stayedOpen)
            dialog->reject();
    });
    CommonDlg dialog;
    dialog.FileName = dir.filePath(QStringLiteral("earlier.jpg"));
    QCOMPARE(dialog.OpenDialog(&owner), confirmed);
    QCOMPARE(dialog.FileName, dir.filePath(fileName));
    QCOMPARE(stayedOpen, !typed.isEmpty() && !confirmed);
    if (prompt.isEmpty()) {
        QVERIFY2(!box.shown, qPrintable(box.text));
    } else {
        QVERIFY(box.shown);
        QVERIFY2(box.text.contains(prompt), qPrintable(box.text));
    }
    // The dialog itself writes no file.
    QCOMPARE(Entries(dir.path()), exists ? QStringList{QStringLiteral("old.jpg")} : QStringList());
}

// Listing a folder must not read any file in it: a read can wait for ever (a FIFO without a
// writer, /proc/kmsg) and would freeze the dialog with it. inotify reports every open.
void TestSaveFlow::dialogNeverOpensListedFiles() {
    QTemporaryDir dir;
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0644),
             0);
    // A name that says nothing about PNG content: only reading it could tell.
    QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("noext")), "PNG"));
    QVERIFY(WriteAll(dir.filePath(QStringLiteral("photo.jpg")), "not really a JPEG"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(),
                                IN_OPEN | IN_ACCESS) >= 0);

    QStringList types;
    QObject scope;
    WhenModal<QFileDialog>(&scope, [&](QFileDialog* dialog) {
        const auto close = qScopeGuard([dialog] { dialog->reject(); });
        auto* model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(model);
        // Every entry, not only the chosen file type's, as the name completion lists them.
        model->setNameFilters({});
        const QModelIndex folder = model->index(dir.path());
        // The FIFO is not among them (Qt lists no system files), but it is in the folder read.
        QTRY_COMPARE(model->rowCount(folder), 3);
        // Every icon and type the dialog can show, asked for as its views ask.
        for (int row = 0; row < 3; ++row) {
            const QModelIndex entry = model->index(row, 0, folder);
            (void)model->data(entry, Qt::DecorationRole);
            QTRY_VERIFY(!model->type(entry).isEmpty());
            types << entry.data().toString() + QLatin1Char('=') + model->type(entry);
        }
    });
    CommonDlg dialog;
    dialog.FileName = dir.filePath(QStringLiteral("strip.jpg"));
    QVERIFY(!dialog.OpenDialog(nullptr));

    QStringList opened;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0) // events on the folder itself (reading the listing) have no name
                opened << QString::fromLocal8Bit(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    QCOMPARE(types.size(), 3);
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(' '))));
    QVERIFY2(!types.join(QLatin1Char(' ')).contains(QLatin1String("PNG")),
             qPrintable(types.join(' ')));
}

int main(int argc, char** argv) {
    // Children use the configuration folder their parent gave them.
    if (qt::ChildCaseName(argc, argv) == QLatin1String("save-dialog-run"))
        return RunSaveDialogChild(argc, argv);
    if (qt::ChildCaseName(argc, argv) == QLatin1String("failed-save"))
        return RunFailedSaveChild(argc, argv);
    // Qt's file dialog keeps its history, and the save dialog its last folder, in the
    // configuration folder: one of this run's own, not the user's nor another test run's.
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    TestSaveFlow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_save_flow.moc"
