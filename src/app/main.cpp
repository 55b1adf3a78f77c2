#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zembra");
    QMainWindow window;
    window.setWindowTitle("Zembra");
    window.resize(676, 490);
    window.show();
    return QApplication::exec();
}
