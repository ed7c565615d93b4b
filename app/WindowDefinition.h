#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <span>

namespace quillfen {

enum class ControlKind { CommonDlg, Label, Button, EditBox, GroupBox, RadioBox, DrawPanel };

// One control of the window definition. Left and top are relative to the container: the
// window's client area (empty container name) or a group box.
struct ControlDefinition {
    ControlKind kind;
    QString name;
    QString container;
    QRect geometry;
    QString text; // for labels with several lines, joined by CR LF as the definition holds them
    bool tabStop;
    int tabIndex = 0; // equal values fall back to definition order, last control first
};

// The window's own settings.
struct WindowSettings {
    QString caption;
    QSize outerSize;  // frame and caption included
    QSize clientSize; // what we ask of the toolkit: the outer size less a usual fixed frame
};

const WindowSettings& MainWindowSettings();

// The 13 controls in definition order: the first lies on top within its container.
std::span<const ControlDefinition> MainWindowControls();

// A definition text as this platform shows it: the CR LF joins become line breaks.
QString ShownText(const QString& definitionText);

// The address 标签4 shows and the link opens; a build setting.
QString AuthorLinkAddress();

// Indices into MainWindowControls() of the tab stops in Tab order: lowest tab index first,
// ties from the last control of the definition to the first.
QList<int> TabOrder(std::span<const ControlDefinition> controls);

} // namespace quillfen
