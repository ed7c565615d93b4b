/*
 * Checks a web address, then hands it to a replaceable opener or, when none is set, to the
 * desktop.
 */
#include "app/AuthorLink.h"

#include <QDesktopServices>

#include "app/WindowDefinition.h"

namespace quillfen {
namespace {

UrlOpener& Opener() {
    // Created empty on first use, which makes QDesktopServices the default.
    static UrlOpener opener;
    return opener;
}

} // namespace

void SetUrlOpener(UrlOpener opener) {
    Opener() = std::move(opener);
}

void OpenWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // Strict parsing rejects malformed addresses instead of repairing them; the host test drops
    // forms like "mailto:name".
    if (!url.isValid() || url.host().isEmpty())
        return;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    // The result is deliberately dropped: a failed open changes nothing.
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void OnLinkReleased() {
    OpenWebAddress(AuthorLinkAddress());
}

} // namespace quillfen
