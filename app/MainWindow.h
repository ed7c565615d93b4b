#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QWidget>
#include <functional>

#include "app/CommonDlg.h"
#include "app/StripView.h"
#include "strip/EngineTable.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QRadioButton;
class QPushButton;

namespace quillfen {

class DrawPanel;
class DrawSurface;

// The handlers bound to the window's events; the program's own by default, tests put counters
// in their place.
struct WindowHandlers {
    std::function<void(StripView&)> windowCreated;
    std::function<void(StripView&)> termChanged;
    std::function<void(StripView&)> suggestionChanged;
    // The window moved to a screen that shows the strip at another scale.
    std::function<void(StripView&)> screenScaleChanged;
    // An engine's radio button: the engine's row of the engine table.
    std::function<void(StripView&, const EngineProfile&)> engineClicked;
    std::function<void(const DrawSurface&, CommonDlg&, QWidget*)> saveClicked;
    std::function<void()> linkReleased;

    static WindowHandlers Program();
};

// The main window, built from its definition. It only shows the controls and forwards their
// bound events, each through the event dispatch, to the handlers.
class MainWindow : public QWidget, public StripView {
    Q_OBJECT
public:
    // The loading sequence: builds the window and its controls hidden with the event hold raised,
    // lowers it, raises the created event while the window is still hidden, then shows the window
    // activated. The window deletes itself when closed.
    static MainWindow* Load(WindowHandlers handlers = WindowHandlers::Program());

    // StripView
    DrawSurface& Panel() override;
    DrawSurface* ScreenPanel() override;
    Text TermText() const override;
    Text SuggestionText() const override;
    void SetBaiduButtonChecked() override;

    // A control by its definition name (nullptr for 通用对话框1, which has no window).
    QWidget* Control(const QString& name) const;

private:
    explicit MainWindow(WindowHandlers handlers);
    void BuildControls();
    void BindEvents();
    // A bound event whose handler may redraw the strip: through the event dispatch, then the
    // strip's description is brought up to date.
    void RaiseStripEvent(const std::function<void(StripView&)>& handler);
    void RaiseClicked(QAbstractButton* button);
    void CopyStrip();
    // The strip's accessible description follows what it shows: called after every handler
    // that may have redrawn it.
    void DescribeStrip();

    WindowHandlers handlers_;
    QHash<QString, QWidget*> controls_;
    DrawPanel* panel_ = nullptr;
    QLineEdit* termEdit_ = nullptr;
    QLineEdit* suggestionEdit_ = nullptr;
    // Each engine's radio button, in the engine table's order.
    QList<QPair<QRadioButton*, const EngineProfile*>> engineButtons_;
    QPushButton* saveButton_ = nullptr;
    QLabel* linkLabel_ = nullptr;
    CommonDlg saveDialog_; // 通用对话框1
};

} // namespace quillfen
