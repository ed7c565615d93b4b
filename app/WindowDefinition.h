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

// The controls in definition order: the first lies on top within its container. Eleven are
// fixed; the rest are the engines' radio buttons in 分组框1, one per row of the engine table,
// named and captioned by its row, placed by EngineRadioGeometry.
std::span<const ControlDefinition> MainWindowControls();

// The place in 分组框1 of the radio button of the engine table's row at this index (from 0):
// two a row, so that 分组框1 (180 x 98) holds four engines; the first two at their places of old,
// (20, 44) and (114, 44), 48 x 14 each.
QRect EngineRadioGeometry(int index);
constexpr int kEngineRadioRoom = 4;

// A definition text as this platform shows it: the CR LF joins become line breaks.
QString ShownText(const QString& definitionText);

// The address 标签4 shows and the link opens; a build setting.
QString AuthorLinkAddress();

// Indices into MainWindowControls() of the tab stops in Tab order: lowest tab index first,
// ties from the last control of the definition to the first.
QList<int> TabOrder(std::span<const ControlDefinition> controls);

} // namespace quillfen
