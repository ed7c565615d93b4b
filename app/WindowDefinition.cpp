#include "app/WindowDefinition.h"

#include <algorithm>
#include <vector>

#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"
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

// The controls in definition order: the fixed ones, with one radio button per engine in 分组框1,
// the last engine's first (so that 单选框1 lies below 单选框2, as the definition has always had
// it).
std::vector<ControlDefinition> MakeControls() {
    using K = ControlKind;
    const QString window; // the client area
    const QString engineBox = QStringLiteral("分组框1");
    std::vector<ControlDefinition> radios;
    const auto engines = Engines();
    for (size_t i = engines.size(); i-- > 0;)
        radios.push_back({K::RadioBox, engines[i].radioControl, engineBox,
                          EngineRadioGeometry(static_cast<int>(i)), engines[i].name, true});
    // One control a row, as the definition lists them:
    // kind, name, container, {left, top, width, height}, text, tab stop.
    // clang-format off
    std::vector<ControlDefinition> controls{
        {K::CommonDlg, QStringLiteral("通用对话框1"), window,                    {40, 248, 26, 26},   {},                                false},
        {K::Label,     QStringLiteral("标签4"),       window,                    {370, 254, 136, 14}, AuthorLinkAddress(),               false},
        {K::Button,    QStringLiteral("按钮1"),       window,                    {71, 270, 100, 32},  QStringLiteral("图片另存为"),      true},
        {K::EditBox,   QStringLiteral("编辑框2"),     QStringLiteral("分组框2"), {112, 61, 180, 20},  QStringLiteral("Tamsel Ravik"),    true},
        {K::Label,     QStringLiteral("标签2"),       QStringLiteral("分组框2"), {20, 63, 96, 14},    QStringLiteral("你要找的是不是:"), false},
        {K::EditBox,   QStringLiteral("编辑框1"),     QStringLiteral("分组框2"), {112, 22, 180, 20},  QStringLiteral("lorvane"),         true},
        {K::Label,     QStringLiteral("标签1"),       QStringLiteral("分组框2"), {20, 24, 44, 14},    QStringLiteral("搜索词:"),         false},
        {K::GroupBox,  QStringLiteral("分组框2"),     window,                    {288, 144, 320, 98}, QStringLiteral("文本"),            false},
        // the engines' radio buttons go here
        {K::GroupBox,  engineBox,                     window,                    {72, 144, 180, 98},  QStringLiteral("搜索引擎"),        false},
        {K::DrawPanel, QStringLiteral("画板1"),       window,                    {QPoint(7, 8), kPanelSize}, {},                              false},
        {K::Label,     QStringLiteral("标签3"),       window,                    {296, 256, 376, 64}, kPromotionText,                    false},
    };
    // clang-format on
    const auto box = std::find_if(controls.begin(), controls.end(),
                                  [&](const ControlDefinition& c) { return c.name == engineBox; });
    controls.insert(box, radios.begin(), radios.end());
    return controls;
}

const std::vector<ControlDefinition>& Controls() {
    static const std::vector<ControlDefinition> controls = MakeControls();
    return controls;
}

} // namespace

QRect EngineRadioGeometry(int index) {
    // Two a row, 94 pixels apart, rows 24 apart from the first, at 44: the two engines' places.
    return {20 + 94 * (index % 2), 44 + 24 * (index / 2), 48, 14};
}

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
