#include "app/WindowDefinition.h"

#include <algorithm>
#include <array>

#include "strip/PanelSize.h"

namespace quillfen {
namespace {

// A fixed single frame takes 3 pixels a side and the caption bar 24 more at the top, which
// turns the 680 x 360 outer size into this client area. The controls need x 7..672, y 8..320.
constexpr QSize kClientSize(674, 330);

const QString kPromotionText = QStringLiteral("Tamsel的微博：\r\n"
                                              "\r\n"
                                              "求收听啊！！！\r\n"
                                              "\r\n"
                                              "只要你有想法，并且合情合理合法，那么我就给大家做点"
                                              "娱乐的东西。");

const std::array<ControlDefinition, 13>& Controls() {
    using K = ControlKind;
    const QString window; // the client area
    // One control a row, as the definition lists them:
    // kind, name, container, {left, top, width, height}, text, tab stop.
    // clang-format off
    static const std::array<ControlDefinition, 13> controls{{
        {K::CommonDlg, QStringLiteral("通用对话框1"), window,                    {40, 248, 26, 26},   {},                                false},
        {K::Label,     QStringLiteral("标签4"),       window,                    {370, 254, 136, 14}, AuthorLinkAddress(),               false},
        {K::Button,    QStringLiteral("按钮1"),       window,                    {71, 270, 100, 32},  QStringLiteral("图片另存为"),      true},
        {K::EditBox,   QStringLiteral("编辑框2"),     QStringLiteral("分组框2"), {112, 61, 180, 20},  QStringLiteral("Tamsel Ravik"),    true},
        {K::Label,     QStringLiteral("标签2"),       QStringLiteral("分组框2"), {20, 63, 96, 14},    QStringLiteral("你要找的是不是:"), false},
        {K::EditBox,   QStringLiteral("编辑框1"),     QStringLiteral("分组框2"), {112, 22, 180, 20},  QStringLiteral("lorvane"),         true},
        {K::Label,     QStringLiteral("标签1"),       QStringLiteral("分组框2"), {20, 24, 44, 14},    QStringLiteral("搜索词:"),         false},
        {K::GroupBox,  QStringLiteral("分组框2"),     window,                    {288, 144, 320, 98}, QStringLiteral("文本"),            false},
        {K::RadioBox,  QStringLiteral("单选框2"),     QStringLiteral("分组框1"), {114, 44, 48, 14},   QStringLiteral("谷歌"),            true},
        {K::RadioBox,  QStringLiteral("单选框1"),     QStringLiteral("分组框1"), {20, 44, 48, 14},    QStringLiteral("百度"),            true},
        {K::GroupBox,  QStringLiteral("分组框1"),     window,                    {72, 144, 180, 98},  QStringLiteral("搜索引擎"),        false},
        {K::DrawPanel, QStringLiteral("画板1"),       window,                    {QPoint(7, 8), kPanelSize}, {},                              false},
        {K::Label,     QStringLiteral("标签3"),       window,                    {296, 256, 376, 64}, kPromotionText,                    false},
    }};
    // clang-format on
    return controls;
}

} // namespace

const WindowSettings& MainWindowSettings() {
    static const WindowSettings settings{QStringLiteral("Quillfen  BY：Tamsel"), QSize(680, 360),
                                         kClientSize};
    return settings;
}

std::span<const ControlDefinition> MainWindowControls() {
    return Controls();
}

QString ShownText(const QString& definitionText) {
    QString shown = definitionText;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

QString AuthorLinkAddress() {
    return QStringLiteral(QUILLFEN_AUTHOR_LINK);
}

QList<int> TabOrder(std::span<const ControlDefinition> controls) {
    QList<int> order;
    for (int i = static_cast<int>(controls.size()) - 1; i >= 0; --i)
        if (controls[static_cast<size_t>(i)].tabStop)
            order.append(i);
    // Stable: within one tab index the last-to-first order stays.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return controls[static_cast<size_t>(a)].tabIndex <
               controls[static_cast<size_t>(b)].tabIndex;
    });
    return order;
}

} // namespace quillfen
