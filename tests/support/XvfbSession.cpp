/*
 * Runs a virtual X server as a child process and drives it through short-lived command-line tools.
 * Start must succeed first, since it learns the display number that Environment hands to each tool
 * and launched program. The queries and input methods go through Run and turn a failed command
 * into an empty value or false. Typing may also change the server's key map; the record of those
 * changes lives in mutable fields and is dropped in Stop together with the server.
 */
#include "XvfbSession.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <algorithm>

#include "WaitUntil.h"

namespace quillfen::testing {

XvfbSession::~XvfbSession() {
    Stop();
}

bool XvfbSession::Start(QSize screen, int timeoutMs) {
    // A second Start replaces the running server and forgets the keys mapped on it.
    Stop();
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1: Xvfb chooses a free display and writes its number to standard output once
    // it accepts connections.
    server_->start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server_->waitForStarted(timeoutMs)) {
        startError_ = QStringLiteral("Xvfb did not start: ") + server_->errorString();
        server_.reset();
        return false;
    }
    // The number may arrive in pieces, so reading goes on to the newline: "9" alone could be the
    // start of "99". The short waits let the loop notice the deadline, and a server that has
    // exited ends it early. This deadline is counted anew, after the time already spent on
    // starting the process.
    QByteArray out;
    const QDeadlineTimer deadline(timeoutMs);
    while (!out.contains('\n') && !deadline.hasExpired() && server_->state() == QProcess::Running) {
        server_->waitForReadyRead(100);
        out += server_->readAllStandardOutput();
    }
    bool ok = false;
    // Empty output fails the conversion too, so a timeout and an early exit both end up in the
    // branch below.
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        // The error text has to be read before Stop, which destroys the process that holds it.
        startError_ = QStringLiteral("Xvfb gave no display: ") +
                      QString::fromLocal8Bit(server_->readAllStandardError());
        Stop();
        return false;
    }
    display_ = QStringLiteral(":%1").arg(number);
    return true;
}

void XvfbSession::Stop() {
    if (server_) {
        // A polite request first, with up to five seconds to exit, then a forced kill.
        server_->terminate();
        if (!server_->waitForFinished(5000)) {
            server_->kill();
            server_->waitForFinished(2000);
        }
        server_.reset();
    }
    // The display and the key codes belong to the server that has gone; a new one starts with its
    // own key map. startError_ is kept, because Start sets it just before calling Stop.
    display_.clear();
    mappedKeys_.clear();
    spareKeys_.clear();
    spareKeysRead_ = false;
}

bool XvfbSession::IsRunning() const {
    return server_ && server_->state() == QProcess::Running;
}

QProcessEnvironment XvfbSession::Environment() const {
    // Starts from the test's own environment, so PATH and the rest carry over and only the display
    // settings change.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome_.path());
    return env;
}

// Starting and finishing each get the full timeoutMs. A command that does not start leaves
// finished false and exitCode at -1, with the reason in err.
CommandResult XvfbSession::Run(const QString& program, const QStringList& arguments,
                               int timeoutMs) const {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted(timeoutMs)) {
        result.err = process.errorString().toLocal8Bit();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
    } else {
        // A crash leaves finished false although the process has ended, so callers test both
        // finished and exitCode.
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    // Read after a kill as well, so what the command wrote before its time ran out is kept.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

std::unique_ptr<QProcess> XvfbSession::Launch(const QString& program, const QStringList& arguments,
                                              const std::function<void()>& childSetup) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(Environment());
    // The modifier runs in the child between fork and exec, so it should call only
    // async-signal-safe functions. It must be set before start.
    if (childSetup)
        process->setChildProcessModifier(childSetup);
    process->start(program, arguments);
    // The result of the wait is not passed on: the process is returned either way, and the caller
    // can ask it for its state.
    process->waitForStarted(10000);
    return process;
}

QString XvfbSession::FindWindowByName(const QString& pattern, int timeoutMs) const {
    // --sync waits until a match appears; the timeout ends that wait.
    const CommandResult result =
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), pattern},
            timeoutMs);
    if (!result.finished || result.exitCode != 0)
        return {};
    // xdotool prints one id per line; only the first is kept.
    return QString::fromLocal8Bit(result.out).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QRect XvfbSession::WindowGeometry(const QString& windowId) const {
    const CommandResult result = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
    if (!result.finished || result.exitCode != 0)
        return {};
    const QString text = QString::fromLocal8Bit(result.out);
    // Picks the number after a label in the xwininfo text: "Width: 640" gives 640. The sign is
    // allowed because a window may begin left of or above the screen. A label that is not found
    // gives -1.
    auto field = [&text](const char* name) {
        const QRegularExpression pattern(
            QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)));
        const QRegularExpressionMatch match = pattern.match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

QImage XvfbSession::Screenshot(const QString& windowId) const {
    // "png:-" sends the picture to standard output, so it arrives in result.out without a
    // temporary file.
    const CommandResult result =
        Run(QStringLiteral("import"),
            {QStringLiteral("-window"), windowId, QStringLiteral("png:-")}, 20000);
    if (!result.finished || result.exitCode != 0)
        return {};
    // The screen has no alpha: compare colours only.
    return QImage::fromData(result.out, "PNG").convertToFormat(QImage::Format_RGB32);
}

bool XvfbSession::Key(const QString& keys) const {
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--clearmodifiers")};
    // Spaces separate keys pressed one after another: "Tab shift+Tab" becomes two arguments, while
    // a combination joined by "+" stays one.
    arguments += keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const CommandResult result = Run(QStringLiteral("xdotool"), arguments);
    return result.finished && result.exitCode == 0;
}

QString XvfbSession::FocusedWindow() const {
    const CommandResult result = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    if (!result.finished || result.exitCode != 0)
        return {};
    return QString::fromLocal8Bit(result.out).trimmed();
}

QString XvfbSession::FindVisibleWindowByName(const QString& pattern, int timeoutMs) const {
    // Polled, not xdotool's --sync, which gives up at once on an X error during the search.
    QStringList found;
    // The lambda stores each search in found, so the list that ended the wait is the one used
    // below, without another search.
    WaitUntil([&] { return !(found = VisibleWindowsByName(pattern)).isEmpty(); }, timeoutMs);
    return found.isEmpty() ? QString() : found.constFirst().trimmed();
}

QStringList XvfbSession::VisibleWindowsByName(const QString& pattern) const {
    // A window that goes away during the search (a dialog closing) makes xdotool stop with an X
    // error, which is no answer about the windows: search again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const CommandResult result = Run(QStringLiteral("xdotool"),
                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), pattern});
        // Tested before the exit code: a search broken off by an X error would otherwise pass for
        // one that found nothing, and WaitUntilNoVisibleWindow would take the window as gone.
        if (result.err.contains("X Error"))
            continue;
        // xdotool ends with 1 when nothing matched.
        if (!result.finished || result.exitCode != 0)
            return {};
        return QString::fromLocal8Bit(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return {};
}

bool XvfbSession::WaitUntilNoVisibleWindow(const QString& pattern, int timeoutMs) const {
    return WaitUntil([&] { return VisibleWindowsByName(pattern).isEmpty(); }, timeoutMs);
}

bool XvfbSession::Click(QPoint screen) const {
    // No --sync: it waits for the pointer to move, forever when it is there already. The X
    // server keeps the order of the move and the click.
    const CommandResult result =
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    return result.finished && result.exitCode == 0;
}

bool XvfbSession::MapCharacters(const QString& text) const {
    // Collects each character beyond ASCII that has no key yet, once even if the text repeats it.
    // toUcs4 joins surrogate pairs, so a character such as U+1F600 counts as one.
    QList<char32_t> missing;
    for (const char32_t c : text.toUcs4())
        if (c >= 0x80 && !mappedKeys_.contains(c) && !missing.contains(c))
            missing.append(c);
    if (missing.isEmpty())
        return true;

    // The table is read once per server. After that spareKeys_ is the record of what is still
    // free, and each assignment takes a key from it.
    if (!spareKeysRead_) {
        // Free keys: those with no symbol, and the vendor keys (XF86...) that nothing here uses.
        const CommandResult table = Run(QStringLiteral("xmodmap"), {QStringLiteral("-pke")});
        if (!table.finished || table.exitCode != 0)
            return false;
        const QRegularExpression line(QStringLiteral("^keycode\\s+(\\d+)\\s*=(.*)$"));
        for (const QString& row : QString::fromLatin1(table.out).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = line.match(row);
            if (!match.hasMatch())
                continue;
            const QStringList symbols =
                match.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // all_of is true for an empty list, so a row with nothing after the "=" counts as
            // free. "keycode 38 = a A" does not, since "a" is a real symbol.
            const bool unused = std::all_of(symbols.begin(), symbols.end(), [](const QString& s) {
                return s == QLatin1String("NoSymbol") || s.startsWith(QLatin1String("XF86"));
            });
            if (unused)
                spareKeys_.append(match.captured(1).toInt());
        }
        spareKeysRead_ = true;
    }
    // Checked before anything is assigned, so a text that needs too many keys uses up none of
    // them.
    if (missing.size() > spareKeys_.size())
        return false;

    // One xmodmap run takes all the assignments. With key 93 free, 宋 gives "keycode 93 = U5B8B"; é
    // is padded to four digits, "U00E9".
    QStringList arguments;
    for (const char32_t c : missing) {
        const int key = spareKeys_.takeFirst();
        arguments << QStringLiteral("-e")
                  << QStringLiteral("keycode %1 = U%2")
                         .arg(key)
                         .arg(QString::number(static_cast<uint>(c), 16)
                                  .toUpper()
                                  .rightJustified(4, QLatin1Char('0')));
        mappedKeys_.insert(c, key);
    }
    const CommandResult changed = Run(QStringLiteral("xmodmap"), arguments);
    return changed.finished && changed.exitCode == 0;
}

// The time limit grows with the text, as xdotool pauses between keys: 100 characters at 12 ms get
// 10000 + 1200 = 11200 ms.
bool XvfbSession::Type(const QString& text, int delayMs) const {
    // The new keys must be in the map before xdotool looks the characters up.
    if (!MapCharacters(text))
        return false;
    // "--" ends the options, so a text that begins with a dash is typed too.
    const CommandResult result =
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
             QString::number(delayMs), QStringLiteral("--"), text},
            10000 + delayMs * static_cast<int>(text.size()));
    return result.finished && result.exitCode == 0;
}

// Captures the root window and has import cut out the area, given as width, height and offset: 200
// by 100 at (30, 40) is "200x100+30+40". "+repage" then drops the offset that cropping leaves in
// the picture.
QImage XvfbSession::ScreenshotArea(const QRect& area) const {
    const CommandResult result =
        Run(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
             QStringLiteral("%1x%2+%3+%4")
                 .arg(area.width())
                 .arg(area.height())
                 .arg(area.x())
                 .arg(area.y()),
             QStringLiteral("+repage"), QStringLiteral("png:-")},
            20000);
    if (!result.finished || result.exitCode != 0)
        return {};
    // The screen has no alpha: compare colours only.
    return QImage::fromData(result.out, "PNG").convertToFormat(QImage::Format_RGB32);
}

} // namespace quillfen::testing
