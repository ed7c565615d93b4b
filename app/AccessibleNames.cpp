/*
 * Takes an edit box's spoken name from its label and composes the texts describing the picture.
 */
#include "app/AccessibleNames.h"

#include <QLabel>
#include <QLineEdit>

namespace quillfen {

void NameByLabel(QLineEdit* edit, QLabel* label) {
    QString name = label->text().trimmed();
    // Loops, so "名称：:" becomes "名称".
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A))) // ":" or "："
        name.chop(1);
    edit->setAccessibleName(name);
    label->setBuddy(edit);
}

QString StripAccessibleName() {
    return QStringLiteral("搜索结果图片");
}

QString StripDescription(const QString& engine, const QString& term, const QString& words) {
    // One arg call fills all three, so a "%3" inside term stays as typed.
    return QStringLiteral("%1搜索结果页，搜索词：%2，你要找的是不是：%3").arg(engine, term, words);
}

} // namespace quillfen
