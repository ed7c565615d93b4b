// The command line of quillfen-strip, GNU style: what each form asks for, and the usage errors
// that end it with status 2.

#include <QtTest>

#include "cli/StripOptions.h"

using namespace quillfen;
using Action = StripOptions::Action;

// Lets QVariant hold the enum, which the Action column and its QFETCH in accepted() depend on. The
// macro specialises a Qt template, so it has to stand at global scope, outside any namespace and
// ahead of the first use.
Q_DECLARE_METATYPE(StripOptions::Action)

class TestStripOptions : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before accepted() and then runs accepted() once per row. Each row must
    // stream its values in the order and with the exact types of the columns.
    void accepted_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        // An option that was not given is expected as an empty string. QString compares null and
        // empty as equal, so these rows do not tell "not given" from "given as empty".
        QTest::addColumn<QStringList>("values"); // engine, term, words, output, batch
        // 0 stands for no -j on the command line; it cannot be mistaken for a request, because
        // refused_data has an explicit "--jobs 0" turned down.
        QTest::addColumn<int>("jobs");
        QTest::newRow("long options with separate values")
            << QStringList{"--engine", "google", "--term", "夸克", "--words", "a b", "-o", "x.png"}
            << Action::Draw << QStringList{"google", "夸克", "a b", "x.png", ""} << 0;
        QTest::newRow("long options with =, short ones glued, any order")
            << QStringList{"-ox.bmp", "--words=w", "-ebaidu", "--term=t"} << Action::Draw
            << QStringList{"baidu", "t", "w", "x.bmp", ""} << 0;
        QTest::newRow("unambiguous abbreviations")
            << QStringList{"--eng", "baidu", "--out", "-"} << Action::Draw
            << QStringList{"baidu", "", "", "-", ""} << 0;
        // An option that needs a value takes the next argument whole, dash or not: here -x becomes
        // the term, while -x standing alone is refused as an unknown option.
        QTest::newRow("a value that begins with a dash")
            << QStringList{"-e", "baidu", "--term", "-x", "-o", "-"} << Action::Draw
            << QStringList{"baidu", "-x", "", "-", ""} << 0;
        // "--out" is a prefix of both --output and --output-dir, so plain prefix matching would
        // find it ambiguous. The value has to land in the fourth slot, the output.
        QTest::newRow("--out, written before --output-dir, is still --output")
            << QStringList{"-e", "baidu", "--out=x.png"} << Action::Draw
            << QStringList{"baidu", "", "", "x.png", ""} << 0;
        QTest::newRow("batch from standard input on 3 jobs")
            << QStringList{"--batch", "-", "-j", "3"} << Action::Batch
            << QStringList{"", "", "", "", "-"} << 3;
        // Without --help this line would be refused for its missing output. The engine is still
        // stored, since it was read before --help.
        QTest::newRow("help wins over everything else")
            << QStringList{"--engine", "baidu", "--help"} << Action::Help
            << QStringList{"baidu", "", "", "", ""} << 0;
        QTest::newRow("version") << QStringList{"--version"} << Action::Version
                                 << QStringList{"", "", "", "", ""} << 0;
    }

    void accepted() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QStringList, values);
        QFETCH(int, jobs);
        StripOptions o;
        QString error;
        QVERIFY2(ParseStripOptions(arguments, &o, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(o.action, action);
        // The extra parentheses are needed: braces do not shield commas from the preprocessor,
        // which would split the list into several macro arguments.
        QCOMPARE((QStringList{o.engine, o.term, o.words, o.output, o.batch}), values);
        QCOMPARE(o.jobs, jobs);
    }

    void scale_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("scale");
        QTest::newRow("none: 1x") << QStringList{"-e", "baidu", "-o", "a.png"} << 1;
        QTest::newRow("--scale 2")
            << QStringList{"-e", "baidu", "--scale", "2", "-o", "a.png"} << 2;
        QTest::newRow("-s3") << QStringList{"-e", "baidu", "-s3", "-o", "a.png"} << 3;
        // Unlike --engine, --scale may go with --batch.
        QTest::newRow("a batch's default") << QStringList{"--batch", "-", "--scale=2"} << 2;
    }

    void scale() {
        QFETCH(QStringList, arguments);
        QFETCH(int, scale);
        StripOptions options;
        QString error;
        QVERIFY2(ParseStripOptions(arguments, &options, &error), qPrintable(error));
        QCOMPARE(options.scale, scale);
    }

    void batchOptions() {
        StripOptions options;
        QString error;
        QVERIFY2(
            ParseStripOptions(QStringList{"--batch", "-", "--json", "--output-dir=out dir", "-j2"},
                              &options, &error),
            qPrintable(error));
        QCOMPARE(options.action, Action::Batch);
        QVERIFY(options.json);
        QCOMPARE(options.outputDir, QStringLiteral("out dir"));
        QCOMPARE(options.jobs, 2);
    }

    void refused_data() {
        QTest::addColumn<QStringList>("arguments");
        // Matched as a substring. Rows quote the offending argument as typed, such as 'many'; a
        // missing option or a wrong combination is named without quotes.
        QTest::addColumn<QString>("named"); // what the message must name
        QTest::newRow("unknown long option") << QStringList{"--colour", "red"} << "'--colour'";
        QTest::newRow("unknown short option") << QStringList{"-x"} << "'-x'";
        QTest::newRow("missing value, long")
            << QStringList{"-o", "a.png", "--engine"} << "'--engine'";
        QTest::newRow("missing value, short") << QStringList{"-e", "baidu", "-o"} << "'-o'";
        QTest::newRow("value given to --help") << QStringList{"--help=yes"} << "'--help'";
        QTest::newRow("a stray argument") << QStringList{"-e", "baidu", "out.png"} << "'out.png'";
        QTest::newRow("no engine") << QStringList{"-o", "a.png"} << "--engine";
        QTest::newRow("no output") << QStringList{"-e", "baidu"} << "-o";
        QTest::newRow("jobs zero") << QStringList{"--batch", "-", "--jobs", "0"} << "'0'";
        QTest::newRow("jobs not a number") << QStringList{"--batch", "-", "-j", "many"} << "'many'";
        QTest::newRow("jobs without batch")
            << QStringList{"-e", "baidu", "-o", "-", "-j", "2"} << "--jobs";
        QTest::newRow("--json without batch")
            << QStringList{"-e", "baidu", "-o", "-", "--json"} << "--json";
        QTest::newRow("--output-dir without batch")
            << QStringList{"-e", "baidu", "-o", "a.png", "--output-dir", "out"} << "--output-dir";
        QTest::newRow("--output-dir without its folder")
            << QStringList{"--batch", "-", "--output-dir"} << "'--output-dir'";
        QTest::newRow("batch with a picture's options")
            << QStringList{"--batch", "b.jsonl", "--engine", "baidu"} << "--batch";
        QTest::newRow("nothing at all") << QStringList{} << "--engine";
        // 3 is the largest scale accepted above, so 4 is the first whole number past it; 1.5 lies
        // within the range but is no whole number.
        QTest::newRow("scale 4") << QStringList{"-e", "baidu", "-o", "a.png", "--scale", "4"}
                                 << "缩放倍数 4";
        QTest::newRow("scale 1.5")
            << QStringList{"-e", "baidu", "-o", "a.png", "-s", "1.5"} << "缩放倍数 1.5";
    }

    void refused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        StripOptions options;
        QString error;
        QVERIFY(!ParseStripOptions(arguments, &options, &error));
        QVERIFY2(error.contains(named), qPrintable(error));
        // The command reports a usage error as a single line, so the message itself must not carry
        // a line feed.
        QVERIFY(!error.contains(QLatin1Char('\n')));
    }
};

// Parsing needs no window system, so the guiless main, with a QCoreApplication, is enough.
QTEST_GUILESS_MAIN(TestStripOptions)
#include "test_strip_options.moc"
