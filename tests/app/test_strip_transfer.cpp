// The strip leaving the window: Ctrl+C and the context menu put it on the clipboard with the
// panel's pixels, a drag carries it as a picture and as a PNG file named after the texts, and
// Ctrl+S and the menu's 图片另存为… run the very handler of 按钮1. The strip's tooltip and its
// menu tell the shortcuts and the drag.

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include "WindowFixture.h"
#include "app/DrawPanel.h"
#include "app/Lifecycle.h"
#include "app/StripTransfer.h"
#include "app/WindowGlobals.h"
#include "export/PictureFile.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// The program's own strip handlers, so that the panel shows a real strip; the save handler
// only counts, so that no dialog opens.
WindowHandlers StripHandlersCountingSaves(int& saves) {
    WindowHandlers handlers = WindowHandlers::Program();
    handlers.saveClicked = [&saves](const DrawSurface&, CommonDlg&, QWidget*) { ++saves; };
    return handlers;
}

QImage Rgb32(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// A clipboard that holds none of what the tests look for.
void ClearClipboard() {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
}

} // namespace

class StripTransferTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ctrlCCopiesStripOrSelectedText_data();
    void ctrlCCopiesStripOrSelectedText();
    void ctrlSRunsTheSaveHandler_data();
    void ctrlSRunsTheSaveHandler();
    void contextMenuCopiesAndSaves();
    void stripToolTipTellsHowItLeaves();
    void dragCarriesPictureAndPngFile();
    void unencodedPictureOffersNoEmptyPng();
    void dragFileName_data();
    void dragFileName();
    void nothingLeavesWhileEventsAreHeld();

private:
    const QImage& Strip() const {
        return fixture_->control<DrawPanel>(QStringLiteral("画板1"))->Surface().OffscreenImage();
    }
    QMenu* OpenContextMenu() const;

    int saves_ = 0;
    std::unique_ptr<WindowFixture> fixture_;
};

void StripTransferTest::init() {
    InitGlobals();
    saves_ = 0;
    ClearClipboard();
    fixture_ = std::make_unique<WindowFixture>(StripHandlersCountingSaves(saves_));
    // Something of the user's own in the strip, so that it is not the bare start-up picture.
    QVERIFY(fixture_->tabTo(QStringLiteral("编辑框1")));
    fixture_->key(Qt::Key_End);
    fixture_->type(QStringLiteral("q"));
}

void StripTransferTest::cleanup() {
    fixture_.reset();
    FreeGlobals();
}

QMenu* StripTransferTest::OpenContextMenu() const {
    const QString panel = QStringLiteral("画板1");
    QTest::mouseClick(fixture_->handle(), Qt::RightButton, {},
                      fixture_->pointIn(panel, QPoint(300, 60)));
    auto* transfer = fixture_->control(panel)->findChild<StripTransfer*>();
    return transfer ? transfer->OpenMenu() : nullptr;
}

void StripTransferTest::ctrlCCopiesStripOrSelectedText_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("selectFrom"); // -1: nothing selected
    QTest::addColumn<int>("selectLength");
    QTest::addColumn<QString>("copiedText"); // empty: the strip is copied

    QTest::newRow("radio button focused: the strip") << "单选框1" << -1 << 0 << "";
    QTest::newRow("save button focused: the strip") << "按钮1" << -1 << 0 << "";
    QTest::newRow("edit box, nothing selected: the strip") << "编辑框2" << -1 << 0 << "";
    QTest::newRow("edit box with a selection: its text") << "编辑框2" << 0 << 6 << "Tamsel";
    QTest::newRow("term box with a selection: its text") << "编辑框1" << 0 << 3 << "lor";
}

void StripTransferTest::ctrlCCopiesStripOrSelectedText() {
    QFETCH(QString, focus);
    QFETCH(int, selectFrom);
    QFETCH(int, selectLength);
    QFETCH(QString, copiedText);

    QVERIFY(fixture_->tabTo(focus));
    if (auto* edit = fixture_->control<QLineEdit>(focus)) {
        edit->deselect(); // Tab selected everything
        if (selectFrom >= 0)
            edit->setSelection(selectFrom, selectLength);
    }
    fixture_->key(Qt::Key_C, Qt::ControlModifier);

    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    if (copiedText.isEmpty()) {
        QVERIFY(copied->hasImage());
        QCOMPARE(Rgb32(QGuiApplication::clipboard()->image()), Strip());
    } else {
        QVERIFY(!copied->hasImage());
        QCOMPARE(QGuiApplication::clipboard()->text(), copiedText);
    }
    QCOMPARE(saves_, 0);
}

void StripTransferTest::ctrlSRunsTheSaveHandler_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("from a radio button") << QStringLiteral("单选框1");
    QTest::newRow("from the term box") << QStringLiteral("编辑框1");
    QTest::newRow("from the save button") << QStringLiteral("按钮1");
}

void StripTransferTest::ctrlSRunsTheSaveHandler() {
    QFETCH(QString, focus);
    QVERIFY(fixture_->tabTo(focus));
    const QString termBefore = fixture_->control<QLineEdit>(QStringLiteral("编辑框1"))->text();
    fixture_->key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saves_, 1);
    // The key went nowhere else: no "s" typed into an edit box.
    QCOMPARE(fixture_->control<QLineEdit>(QStringLiteral("编辑框1"))->text(), termBefore);
    fixture_->key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saves_, 2);
}

void StripTransferTest::contextMenuCopiesAndSaves() {
    QMenu* menu = OpenContextMenu();
    QVERIFY2(menu, "a right-click on the strip opened no menu");
    QTRY_VERIFY(menu->isVisible());
    QStringList entries;
    for (const QAction* action : menu->actions())
        entries << action->text();
    QCOMPARE(entries, (QStringList{QStringLiteral("复制图片"), QStringLiteral("图片另存为…")}));
    // Each entry shows the window's shortcut that does the same.
    QStringList shortcuts;
    for (const QAction* action : menu->actions()) {
        QVERIFY(action->isShortcutVisibleInContextMenu());
        shortcuts << action->shortcut().toString(QKeySequence::NativeText);
    }
    QCOMPARE(shortcuts, (QStringList{QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+S")}));

    menu->actions().at(1)->trigger();
    QCOMPARE(saves_, 1);
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    menu->close();

    menu = OpenContextMenu();
    QVERIFY(menu);
    menu->actions().at(0)->trigger();
    QCOMPARE(Rgb32(QGuiApplication::clipboard()->image()), Strip());
    QCOMPARE(saves_, 1);
    menu->close();
}

void StripTransferTest::stripToolTipTellsHowItLeaves() {
    QWidget* panel = fixture_->control(QStringLiteral("画板1"));
    const QPoint at(300, 60);
    QHelpEvent hover(QEvent::ToolTip, at, panel->mapToGlobal(at));
    QCoreApplication::sendEvent(panel, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(),
             QStringLiteral("复制：Ctrl+C　保存：Ctrl+S　也可以把图片直接拖到聊天窗口"));
    QToolTip::hideText();
}

// A picture the encoder gives no bytes for (here a null one; in use, no memory): a receiver
// that prefers image/png must not be handed an empty PNG as the picture.
void StripTransferTest::unencodedPictureOffersNoEmptyPng() {
    QVERIFY(EncodePicture(QImage(), PictureFormat::Png).isEmpty());
    const std::unique_ptr<QMimeData> data(StripMimeData(QImage()));
    QVERIFY(!data->hasFormat(QStringLiteral("image/png")));
}

void StripTransferTest::dragCarriesPictureAndPngFile() {
    auto* transfer = fixture_->control(QStringLiteral("画板1"))->findChild<StripTransfer*>();
    QVERIFY(transfer);
    const std::unique_ptr<QMimeData> data(transfer->DragData());

    // The picture itself, for image editors and chat windows.
    QVERIFY(data->hasImage());
    QCOMPARE(Rgb32(qvariant_cast<QImage>(data->imageData())), Strip());
    QVERIFY(data->hasFormat(QStringLiteral("image/png")));
    const QByteArray png = data->data(QStringLiteral("image/png"));
    QVERIFY(png.startsWith("\x89PNG"));
    QCOMPARE(Rgb32(QImage::fromData(png, "PNG")), Strip());

    // One PNG file, for file managers.
    QVERIFY(data->hasFormat(QStringLiteral("text/uri-list")));
    QCOMPARE(data->urls().size(), 1);
    const QUrl url = data->urls().first();
    QVERIFY(url.isLocalFile());
    QVERIFY(url.toLocalFile().endsWith(QStringLiteral(".png")));
    QFile file(url.toLocalFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), png);

    // Named after the texts, alone in a folder of its own.
    const QString term = fixture_->control<QLineEdit>(QStringLiteral("编辑框1"))->text();
    const QString words = fixture_->control<QLineEdit>(QStringLiteral("编辑框2"))->text();
    const QFileInfo dropped(url.toLocalFile());
    QCOMPARE(dropped.fileName(), DragFileName(term, words));
    QCOMPARE(dropped.dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{dropped.fileName()});

    // A later drag carries the strip as it is then, in another folder, so that a second drop
    // into one folder meets no name of the first; the first drag's file keeps its picture.
    fixture_->type(QStringLiteral("z"));
    const std::unique_ptr<QMimeData> later(transfer->DragData());
    QCOMPARE(later->urls().size(), 1);
    const QFileInfo second(later->urls().first().toLocalFile());
    QVERIFY(second.absolutePath() != dropped.absolutePath());
    QCOMPARE(second.fileName(), DragFileName(term + QStringLiteral("z"), words));
    QCOMPARE(Rgb32(QImage(second.filePath())), Strip());
    QCOMPARE(Rgb32(QImage(dropped.filePath())), Rgb32(QImage::fromData(png, "PNG")));
    QVERIFY(Rgb32(QImage::fromData(png, "PNG")) != Strip());
}

void StripTransferTest::dragFileName_data() {
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("name");
    QTest::newRow("the texts one after the other") << "夸克 lorvane"
                                                   << "Tamsel Ravik"
                                                   << "夸克 lorvane Tamsel Ravik.png";
    QTest::newRow("a slash is no folder") << "a/b"
                                          << "../c"
                                          << "a_b .._c.png";
    QTest::newRow("tabs and runs of spaces become one space") << "  x\t\ty  "
                                                              << " z "
                                                              << "x y z.png";
    QTest::newRow("a control character is dropped") << QString("a") + QChar(0x1b) + "b"
                                                    << ""
                                                    << "ab.png";
    QTest::newRow("no texts") << ""
                              << "  "
                              << "Quillfen.png";
    QTest::newRow("a leading dot would hide it") << ".hidden"
                                                 << ""
                                                 << "Quillfen.png";
    QTest::newRow("cut to 60 characters")
        << QString(70, QChar(u'字')) << "w" << QString(60, QChar(u'字')) + ".png";
    QTest::newRow("the cut never halves a character")
        << QString(59, QChar(u'x')) + QString::fromUcs4(U"\U0001F436") << ""
        << QString(59, QChar(u'x')) + ".png";
}

void StripTransferTest::dragFileName() {
    QFETCH(QString, term);
    QFETCH(QString, words);
    QFETCH(QString, name);
    QCOMPARE(DragFileName(term, words), name);
}

void StripTransferTest::nothingLeavesWhileEventsAreHeld() {
    EventHold::Raise();
    fixture_->key(Qt::Key_C, Qt::ControlModifier);
    fixture_->key(Qt::Key_S, Qt::ControlModifier);
    EventHold::Lower();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(saves_, 0);
}

QTEST_MAIN(StripTransferTest)
#include "test_strip_transfer.moc"
