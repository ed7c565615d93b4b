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

// What a fontconfig setup of the test's own holds besides its fonts.
struct FontconfigRules {
    // The system's rules (/etc/fonts/conf.d, but the user's and the machine's local ones), which
    // give a family that is not installed the substitute a real machine gives it (Liberation Sans
    // for 宋体, where the rules alone would take the first family of the alphabet).
    bool system = false;
    // Families left out, as if not installed (the faces of one collection file apart).
    QStringList rejected;
};

// A fontconfig configuration file of the test's own that holds only the given font files and
// folders (none of the system's fonts or settings, but the rules asked for), in a temporary
// folder that lives as long as the object. Missing() names the given files that are not
// installed. For a child process: its FONTCONFIG_FILE.
class FontconfigFile {
public:
    explicit FontconfigFile(const QStringList& fonts, const FontconfigRules& rules = {}) {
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
                  QFile::encodeName(folder.filePath(QStringLiteral("cache"))) + "</cachedir>\n";
        if (rules.system) {
            // Linked one by one, so that the user's rules (which may name folders of fonts)
            // stay out.
            folder.mkdir(QStringLiteral("conf.d"));
            const QDir system(QStringLiteral("/etc/fonts/conf.d"));
            for (const QFileInfo& rule : system.entryInfoList({QStringLiteral("*.conf")}))
                if (!rule.fileName().startsWith(QLatin1String("50-user")) &&
                    !rule.fileName().startsWith(QLatin1String("51-local")))
                    QFile::link(rule.filePath(),
                                folder.filePath(QStringLiteral("conf.d/") + rule.fileName()));
            config += "  <include ignore_missing=\"yes\">" +
                      QFile::encodeName(folder.filePath(QStringLiteral("conf.d"))) + "</include>\n";
        }
        if (!rules.rejected.isEmpty()) {
            config += "  <selectfont><rejectfont>\n";
            for (const QString& family : rules.rejected)
                config += "    <pattern><patelt name=\"family\"><string>" +
                          family.toHtmlEscaped().toUtf8() + "</string></patelt></pattern>\n";
            config += "  </rejectfont></selectfont>\n";
        }
        config += "</fontconfig>\n";
        file_ = folder.filePath(QStringLiteral("fonts.conf"));
        QFile out(file_);
        if (out.open(QIODevice::WriteOnly))
            out.write(config);
        out.close();
    }

    const QString& Path() const { return file_; }
    const QStringList& Missing() const { return missing_; }

private:
    QTemporaryDir folder_;
    QString file_;
    QStringList missing_;
};

// A fontconfig setup of the test's own (a FontconfigFile), for this process and those it starts,
// under the C locale. Made before the QGuiApplication, which reads it once.
class PrivateFontconfig {
public:
    explicit PrivateFontconfig(const QStringList& fonts, const FontconfigRules& rules = {})
        : file_(fonts, rules) {
        ::setenv("FONTCONFIG_FILE", QFile::encodeName(file_.Path()).constData(), 1);
        ::unsetenv("FONTCONFIG_PATH");
        ::setenv("LANG", "C", 1);
        ::setenv("LC_ALL", "C", 1);
        ::unsetenv("LANGUAGE");
    }

    const QStringList& Missing() const { return file_.Missing(); }

private:
    FontconfigFile file_;
};

} // namespace quillfen::testing
