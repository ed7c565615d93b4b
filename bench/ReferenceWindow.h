#pragma once

// What the start-up bench's reference programs share: a window of the program's client size
// that Esc closes, as the program's own does, so that the probe can end each of them alike.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

class ReferenceWindow : public QWidget {
public:
    explicit ReferenceWindow(const QString& title) {
        setWindowTitle(title);
        setFixedSize(674, 330); // the program's client area for its 680 x 360 outer size
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
    }
};

// Shows the window and runs the event loop until it closes.
template <typename Window> int RunReferenceWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    Window window;
    window.show();
    return application.exec();
}
