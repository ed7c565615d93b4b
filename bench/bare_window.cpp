// The start-up floor: a bare Qt window of the program's size with one Chinese label, closed by
// Esc like the program's window. It shares no code with the program.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

namespace {

class BareWindow : public QWidget {
public:
    BareWindow() {
        setWindowTitle(QStringLiteral("Quillfen bare window"));
        setFixedSize(674, 330); // the program's client area for its 680 x 360 outer size
        auto* label = new QLabel(QStringLiteral("你要找的是不是:"), this);
        label->move(20, 63);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    BareWindow window;
    window.show();
    return application.exec();
}
