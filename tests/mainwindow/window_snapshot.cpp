// Opens the main window as start-up does, with the number of decoders given,
// on the scripted fake library and in temporary folders, then saves a picture
// of it and lists where each control of page "1" lies. With --keys it stays
// open and prints every menu item chosen, so that key presses sent from
// outside (xdotool under Xvfb) can be checked.
//
//   window_snapshot <decoders> <picture.png> [--keys <seconds>]

#include "app/App.h"
#include "mainwindow/Window1.h"
#include "menus/MainMenuBar.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication qtApp(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_snapshot <decoders> <picture.png> [--keys <seconds>]\n");
        return 2;
    }
    const int decoders = QString::fromLocal8Bit(argv[1]).toInt();
    const QString picture = QString::fromLocal8Bit(argv[2]);
    const bool keys = argc >= 5 && QByteArray(argv[3]) == "--keys";
    const int seconds = keys ? QString::fromLocal8Bit(argv[4]).toInt() : 0;

    QTemporaryDir data, docs;
    App::Environment env = App::Environment::standard();
    env.libraryPath = QStringLiteral(VANTREL_TEST_LIB_DIR "/libfakedsp.so");
    env.dataFolder = data.path();
    env.documentsFolder = docs.path();
    env.beginActivity = nullptr;
    App application(env);
    application.setDefaults();
    application.prefsNumDecoders = decoders;

    Window1 *w = application.window1();
    for (int i = 0; i < w->TabPanel1->PanelCount(); ++i)
        std::printf("page %d \"%s\"\n", i, qPrintable(w->TabPanel1->caption(i)));

    for (QMenu *menu : MainMenuBar::instance().menus())
        for (QAction *item : menu->actions())
            QObject::connect(item, &QAction::triggered, [item] {
                std::printf("chosen %s\n", qPrintable(item->objectName()));
                std::fflush(stdout);
            });

    QTimer::singleShot(700, [&] {
        w->activateWindow();
        w->grab().save(picture);
        // And each page on its own, beside the picture.
        for (int i = 0; i < w->TabPanel1->PanelCount(); ++i) {
            w->TabPanel1->setValue(i);
            QCoreApplication::processEvents();
            QString name = picture;
            name.replace(QStringLiteral(".png"), QStringLiteral("-page%1.png").arg(i + 1));
            w->grab().save(name);
        }
        w->TabPanel1->setValue(0);
        std::printf("content %dx%d\n", w->TabPanel1->width(), w->TabPanel1->height());
        for (const QString &name : Window1::decoderPageControlNames()) {
            const QWidget *c = w->controlArray(name).at(0);
            const QPoint at = c->mapTo(w->TabPanel1, QPoint(0, 0));
            std::printf("%-20s %4d %4d %4d %4d\n", qPrintable(name), at.x(), at.y(), c->width(), c->height());
        }
        std::fflush(stdout);
        if (!keys)
            QCoreApplication::exit(0);
    });
    if (keys)
        QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}
