#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>

namespace quillfen::testing {

// The font files of the Debian packages that the font tests use.
namespace fontfiles {
inline const QString kLiberation = QStringLiteral("/usr/share/fonts/truetype/liberation2");
inline const QString kNotoSansCjk =
    QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
inline const QString kNotoSansCjkBold =
    QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc");
inline const QString kWenQuanYi = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
inline const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu");
inline const QString kNotoColorEmoji =
    QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
} // namespace fontfiles

// A fontconfig setup of the test's own that holds only the given font files and folders (none
// of the system's fonts or settings), under the C locale. Made before the QGuiApplication, which
// reads it once. Missing() names the given files that are not installed.
class PrivateFontconfig {
public:
    explicit PrivateFontconfig(const QStringList& fonts) {
        const QDir folder(folder_.path());
        folder.mkdir(QStringLiteral("fonts"));
        QByteArray config = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                            "<fontconfig>\n";
        for (const QString& font : fonts) {
            const QFileInfo info(font);
            if (!info.exists())
                missing_ << font;
            else if (info.isDir())
                config += "  <dir>" + QFile::encodeName(font) + "</dir>\n";
            else // fontconfig reads folders: a single file goes in through a link
                QFile::link(font, folder.filePath(QStringLiteral("fonts/") + info.fileName()));
        }
        config += "  <dir>" + QFile::encodeName(folder.filePath(QStringLiteral("fonts"))) +
                  "</dir>\n  <cachedir>" +
                  QFile::encodeName(folder.filePath(QStringLiteral("cache"))) +
                  "</cachedir>\n</fontconfig>\n";
        const QString file = folder.filePath(QStringLiteral("fonts.conf"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(config);
        out.close();
        ::setenv("FONTCONFIG_FILE", QFile::encodeName(file).constData(), 1);
        ::unsetenv("FONTCONFIG_PATH");
        ::setenv("LANG", "C", 1);
        ::setenv("LC_ALL", "C", 1);
        ::unsetenv("LANGUAGE");
    }

    const QStringList& Missing() const { return missing_; }

private:
    QTemporaryDir folder_;
    QStringList missing_;
};

} // namespace quillfen::testing
