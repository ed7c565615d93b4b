/*
 * Builds the main window from its definition and routes its events to the handlers. Load
 * constructs it under the event hold; BuildControls fills controls_ and the typed pointers, which
 * BindEvents then needs for its filters and connections. Edits and engine clicks go through
 * RaiseStripEvent, which refreshes the panel's accessible description after the handler, while
 * saving, copying and the link label use DispatchEvent alone. Handlers reach the panel and the
 * texts through the StripView methods.
 */
#include "app/MainWindow.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <limits>

#include "app/AccessibleNames.h"
#include "app/AuthorLink.h"
#include "app/CheckState.h"
#include "app/DefaultGuiFont.h"
#include "app/DrawPanel.h"
#include "app/KeyboardNavigator.h"
#include "app/Lifecycle.h"
#include "app/LightPalette.h"
#include "app/LinkReleaseFilter.h"
#include "app/SaveFlow.h"
#include "app/SelectionHider.h"
#include "app/ShortcutKeys.h"
#include "app/StripHandlers.h"
#include "app/StripTransfer.h"
#include "app/WindowDefinition.h"
#include "app/WindowGlobals.h"
#include "assets/ProgramIcon.h"
#include "strip/StripRenderer.h"

namespace quillfen {
namespace {

// Fixed single frame with caption and system menu, minimise and close but no maximise button.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// Creates the widget for one definition entry as a child of container, which owns it. Name,
// geometry and focus policy are left to BuildControls. A CommonDlg entry has no widget and gives
// nullptr, which the caller has to skip.
QWidget* MakeControl(const ControlDefinition& definition, QWidget* container) {
    switch (definition.kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(container);
        label->setTextFormat(Qt::PlainText); // "&" has no special meaning
        label->setText(ShownText(definition.text));
        // On the window, the button face behind the text, over what lies below (标签4 over
        // 标签3). In a group frame, whatever the frame shows, so that the label blends with it.
        label->setAutoFillBackground(definition.container.isEmpty());
        if (IsWrappedLabel(definition)) {
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        } else {
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        return label;
    }
    case ControlKind::Button: {
        auto* button = new QPushButton(definition.text, container);
        button->setAutoDefault(false); // Enter clicks nothing
        button->setDefault(false);
        return button;
    }
    case ControlKind::EditBox: {
        auto* edit = new QLineEdit(container);
        // QLineEdit otherwise cuts text off at 32767 characters.
        edit->setMaxLength(std::numeric_limits<int>::max());
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        edit->setPalette(palette);
        edit->setText(definition.text);
        // setText leaves the cursor at the end; at 0 a text wider than the box shows its
        // beginning.
        edit->setCursorPosition(0);
        edit->deselect();
        return edit;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(definition.text, container);
    case ControlKind::RadioBox:
        return new QRadioButton(definition.text, container); // automatic, grouped by container
    case ControlKind::DrawPanel:
        return new DrawPanel(container);
    case ControlKind::CommonDlg:
        break;
    }
    return nullptr;
}

} // namespace

WindowHandlers WindowHandlers::Program() {
    WindowHandlers handlers;
    handlers.windowCreated = OnWindowCreated;
    handlers.termChanged = OnTermChanged;
    handlers.suggestionChanged = OnSuggestionChanged;
    handlers.engineClicked = OnEngineClicked;
    handlers.saveClicked = [](const DrawSurface& panel, CommonDlg& dialog, QWidget* owner) {
        OnSaveClicked(panel, dialog, owner);
    };
    handlers.linkReleased = OnLinkReleased;
    return handlers;
}

MainWindow* MainWindow::Load(WindowHandlers handlers) {
    // While the hold is up DispatchEvent drops every event, so no handler meets a half-built
    // window.
    EventHold::Raise();
    auto* window = new MainWindow(std::move(handlers));
    EventHold::Lower();
    // Has to come after Lower, or the created event would be dropped too.
    window->RaiseStripEvent(window->handlers_.windowCreated);
    window->show();
    window->activateWindow();
    return window;
}

MainWindow::MainWindow(WindowHandlers handlers)
    : QWidget(nullptr, kWindowFlags), handlers_(std::move(handlers)) {
    // The window deletes itself on closing, so it must live on the heap, and pointers kept
    // elsewhere have to notice its end.
    setAttribute(Qt::WA_DeleteOnClose);
    const WindowSettings& settings = MainWindowSettings();
    setWindowTitle(settings.caption);
    setFixedSize(settings.clientSize);
    // The outer size centred on the full screen, not the work area; the fraction dropped.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // On a screen 1920 wide starting at x = 0, an outer width of 601 gives (1920 - 601) / 2 =
        // 659.
        move(area.x() + (area.width() - settings.outerSize.width()) / 2,
             area.y() + (area.height() - settings.outerSize.height()) / 2);
    }
    setPalette(LightPalette()); // the same light look whatever palette the desktop sets
    setAutoFillBackground(true);
    setFont(DefaultGuiFont(MainWindowControls()));
    setWindowIcon(ProgramIcon());

    BuildControls();
    BindEvents();
}

void MainWindow::BuildControls() {
    const std::span<const ControlDefinition> definition = MainWindowControls();
    // Containers first, so that every control can be made inside its own.
    for (const bool containers : {true, false}) {
        for (const ControlDefinition& control : definition) {
            if ((control.kind == ControlKind::GroupBox) != containers)
                continue;
            // A frame inside another frame must come after it in the definition: value() gives
            // nullptr for a name not yet inserted, and the control would be made without a parent.
            QWidget* container =
                control.container.isEmpty() ? this : controls_.value(control.container);
            QWidget* widget = MakeControl(control, container);
            if (!widget)
                continue;
            // Stays hidden until the loop at the end shows every control, once stacking and
            // colours are settled.
            widget->hide();
            widget->setObjectName(control.name);
            widget->setGeometry(control.geometry);
            widget->setFocusPolicy(control.tabStop ? Qt::StrongFocus : Qt::NoFocus);
            controls_.insert(control.name, widget);
        }
    }
    // Stack in definition order, the first on top.
    for (auto it = definition.rbegin(); it != definition.rend(); ++it)
        if (QWidget* widget = controls_.value(it->name))
            widget->raise();

    // The definition must hold these names with matching kinds: a missing name or another widget
    // type gives nullptr, and the pointers are used further on without a test.
    panel_ = qobject_cast<DrawPanel*>(controls_.value(QStringLiteral("画板1")));
    termEdit_ = qobject_cast<QLineEdit*>(controls_.value(QStringLiteral("编辑框1")));
    suggestionEdit_ = qobject_cast<QLineEdit*>(controls_.value(QStringLiteral("编辑框2")));
    // Keeps the address of each table row, so the engine table must outlive the window.
    for (const EngineProfile& engine : Engines())
        engineButtons_.append(
            {qobject_cast<QRadioButton*>(controls_.value(engine.radioControl)), &engine});
    saveButton_ = qobject_cast<QPushButton*>(controls_.value(QStringLiteral("按钮1")));
    linkLabel_ = qobject_cast<QLabel*>(controls_.value(QStringLiteral("标签4")));

    NameByLabel(termEdit_, qobject_cast<QLabel*>(controls_.value(QStringLiteral("标签1"))));
    NameByLabel(suggestionEdit_, qobject_cast<QLabel*>(controls_.value(QStringLiteral("标签2"))));
    panel_->setAccessibleName(StripAccessibleName());
    for (QLineEdit* edit : {termEdit_, suggestionEdit_})
        new SelectionHider(edit);

    QPalette linkPalette = linkLabel_->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0, 118, 236));
    linkLabel_->setPalette(linkPalette);
    linkLabel_->setCursor(Qt::PointingHandCursor);

    for (const ControlDefinition& control : definition)
        if (QWidget* widget = controls_.value(control.name))
            widget->show();
}

void MainWindow::BindEvents() {
    QList<QWidget*> tabOrder;
    for (const int index : TabOrder(MainWindowControls()))
        tabOrder.append(controls_.value(MainWindowControls()[static_cast<size_t>(index)].name));
    // Links neighbours pairwise: three stops give 0-1 and 1-2. Writing i + 1 < size, rather than
    // subtracting from the size, also covers an empty list.
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i], tabOrder[i + 1]);
    // The focus rule: with nothing remembered, the first tab stop gets the focus on activation.
    if (!tabOrder.isEmpty())
        tabOrder.first()->setFocus(Qt::ActiveWindowFocusReason);

    // Qt asks the application filter installed last first, so ShortcutKeys sees a key before
    // KeyboardNavigator does. The navigator is a child of the window and goes away with it, which
    // also removes it from the application.
    qApp->installEventFilter(new KeyboardNavigator(
        this, tabOrder, [this](QAbstractButton* button) { RaiseClicked(button); }));
    qApp->installEventFilter(new ShortcutKeys(
        this, [this] { CopyStrip(); }, [this] { RaiseClicked(saveButton_); }));
    // The file name is worked out when the callback runs, so it follows the texts as they are
    // then.
    new StripTransfer(
        panel_, panel_->Surface(),
        {[this] { CopyStrip(); }, [this] { RaiseClicked(saveButton_); },
         [this] { return DragFileName(termEdit_->text(), suggestionEdit_->text()); }});
    qApp->installEventFilter(new LinkReleaseFilter(this, linkLabel_, [this] {
        // The filter calls its callback directly, so the hold test and the error handling have to
        // be added here.
        DispatchEvent([this] {
            if (handlers_.linkReleased)
                handlers_.linkReleased();
        });
    }));

    // textEdited, not textChanged: only the user's changes, never the initial text.
    connect(termEdit_, &QLineEdit::textEdited, this,
            [this] { RaiseStripEvent(handlers_.termChanged); });
    connect(suggestionEdit_, &QLineEdit::textEdited, this,
            [this] { RaiseStripEvent(handlers_.suggestionChanged); });
    QList<QAbstractButton*> buttons{saveButton_};
    for (const auto& [button, engine] : engineButtons_)
        buttons.append(button);
    // Qt emits clicked for a user's click but not for setChecked; a switch by arrow key therefore
    // reaches RaiseClicked through the navigator's callback instead.
    for (QAbstractButton* button : buttons)
        connect(button, &QAbstractButton::clicked, this, [this, button] { RaiseClicked(button); });
}

// With the hold up, neither the handler nor the description update runs. An unset handler still
// gets the description refreshed; one that throws skips it, as control leaves for the catch
// clauses in DispatchEvent.
void MainWindow::RaiseStripEvent(const std::function<void(StripView&)>& handler) {
    DispatchEvent([&] {
        if (handler)
            handler(*this);
        DescribeStrip(); // the strip may have changed: its description follows
    });
}

// Common path for mouse clicks, the save shortcut and arrow-key switches. The save button is dealt
// with first and leaves the strip's description alone; any other button is looked up among the
// engine buttons, and one found in neither place does nothing.
void MainWindow::RaiseClicked(QAbstractButton* button) {
    if (button == saveButton_) {
        DispatchEvent([this] {
            if (handlers_.saveClicked)
                handlers_.saveClicked(panel_->Surface(), saveDialog_, this);
        });
        return;
    }
    for (const auto& entry : engineButtons_) {
        const EngineProfile& engine = *entry.second;
        // The lambda may capture by reference because RaiseStripEvent runs it before returning.
        if (button == entry.first && handlers_.engineClicked)
            RaiseStripEvent([&](StripView& view) { handlers_.engineClicked(view, engine); });
    }
}

void MainWindow::CopyStrip() {
    DispatchEvent([this] { CopyStripToClipboard(panel_->Surface()); });
}

// Takes the engine's name from the text of the button whose code equals CurrentEngine. When no
// code matches, the name passed on is empty.
void MainWindow::DescribeStrip() {
    QString engineName;
    for (const auto& [button, engine] : engineButtons_)
        if (engine->code == CurrentEngine)
            engineName = button->text();
    panel_->setAccessibleDescription(
        StripDescription(engineName, termEdit_->text(), suggestionEdit_->text()));
}

DrawSurface& MainWindow::Panel() {
    return panel_->Surface();
}

Text MainWindow::TermText() const {
    return TextFromUnicode(termEdit_->text());
}

Text MainWindow::SuggestionText() const {
    return TextFromUnicode(suggestionEdit_->text());
}

// Only sets the check mark: it neither calls RaiseClicked nor changes CurrentEngine here, so a
// caller wanting the engine selected must see to that itself.
void MainWindow::SetBaiduButtonChecked() {
    for (const auto& [button, engine] : engineButtons_)
        if (engine->code == EngineBaidu)
            SetCheckedFromCode(button, true);
}

// An unknown name gives nullptr as well, since value() returns a default for a missing key.
QWidget* MainWindow::Control(const QString& name) const {
    return controls_.value(name);
}

} // namespace quillfen
