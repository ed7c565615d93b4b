// From start-up on, Qt's own texts are Chinese whatever the locale: the message boxes' buttons and
// the file dialog speak the program's language.

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/ProgramMain.h"

// Checks that the program's start-up call switches Qt's built-in texts to Chinese. initTestCase()
// runs first, sets an English locale, confirms the English text and then initializes the
// application, on which the other tests rely. They read the texts from the widgets of dialogs that
// are built but never shown.
class QtTranslationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void messageBoxButtons_data();
    void messageBoxButtons();
    void fileDialogTexts();
};

void QtTranslationTest::initTestCase() {
    // An English desktop: the program's Chinese must not depend on the locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok);
    // Without this English starting point, Chinese texts later on could come from the desktop and
    // not from the call below.
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    quillfen::InitializeApplication(); // what start-up does
}

void QtTranslationTest::messageBoxButtons_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << int(QMessageBox::Ok) << QStringLiteral("确定");
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringLiteral("取消");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringLiteral("是");
    QTest::newRow("No") << int(QMessageBox::No) << QStringLiteral("否");
}

void QtTranslationTest::messageBoxButtons() {
    QFETCH(int, button);
    QFETCH(QString, text);
    QMessageBox box;
    // The button travels through the table as an int and is cast back here.
    box.setStandardButtons(QMessageBox::StandardButton(button));
    QString shown = box.button(QMessageBox::StandardButton(button))->text();
    // Removes either form of mnemonic: "确定(&O)" becomes "确定" and "&OK" becomes "OK".
    shown.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&"))); // the mnemonic
    QCOMPARE(shown, text);
}

void QtTranslationTest::fileDialogTexts() {
    QFileDialog dialog;
    // Only Qt's own dialog has child widgets to search; a native one would keep its texts out of
    // reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList texts;
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (const QString& english :
         {QStringLiteral("&Save"), QStringLiteral("Cancel"), QStringLiteral("Look in:"),
          QStringLiteral("File &name:"), QStringLiteral("Files of type:")})
        QVERIFY2(!texts.contains(english), qPrintable(english));
    // Accepts the button with or without its mnemonic; on failure the message lists the texts that
    // were found.
    QVERIFY2(texts.contains(QStringLiteral("保存(&S)")) || texts.contains(QStringLiteral("保存")),
             qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(texts.contains(QStringLiteral("取消")), qPrintable(texts.join(QLatin1Char('|'))));
}

QTEST_MAIN(QtTranslationTest)
#include "test_qt_translation.moc"
