// The strip leaving the window: Ctrl+C and the context menu put it on the clipboard with the
// panel's pixels, a drag carries it as a picture and as a PNG file, and Ctrl+S and the menu's
// 图片另存为… run the very handler of 按钮1.

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "WindowFixture.h"
#include "app/DrawPanel.h"
#include "app/Lifecycle.h"
#include "app/StripTransfer.h"
#include "app/WindowGlobals.h"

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
    void dragCarriesPictureAndPngFile();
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

    // A later drag carries the strip as it is then.
    fixture_->type(QStringLiteral("z"));
    const std::unique_ptr<QMimeData> later(transfer->DragData());
    QCOMPARE(Rgb32(QImage(url.toLocalFile())), Strip());
    QVERIFY(Rgb32(QImage::fromData(png, "PNG")) != Strip());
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
