#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace quillfen {

// Hands a web address to whatever the platform uses for it; true when that worked.
using UrlOpener = std::function<bool(const QUrl&)>;

// Replaces the opener (tests); an empty one restores the platform's (QDesktopServices).
void SetUrlOpener(UrlOpener opener);

// Opens an http or https address with the opener; anything else, and any failure, is passed
// over without a word.
void OpenWebAddress(const QString& address);

// 标签4's left-button-released handler: opens AuthorLinkAddress.
void OnLinkReleased();

} // namespace quillfen
