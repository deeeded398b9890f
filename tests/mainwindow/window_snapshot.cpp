// Opens the main window as start-up does, with the number of decoders given,
// on the scripted fake library and in temporary folders, then saves a picture
// of it and lists where each control of page "1" lies. With --keys it stays
// open and prints every menu item chosen, so that key presses sent from
// outside (xdotool under Xvfb) can be checked. With --settings it saves the
// Settings window instead, with its menu bar, and lists where each of its
// controls lies in the content area below the menu bar.
//
//   window_snapshot <decoders> <picture.png> [--keys <seconds>]
//   window_snapshot --settings <picture.png>

#include "app/App.h"
#include "mainwindow/Window1.h"
#include "menus/MainMenuBar.h"
#include "settingswindow/WindowPrefs.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication qtApp(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_snapshot <decoders> <picture.png> [--keys <seconds>]\n"
                             "       window_snapshot --settings <picture.png>\n");
        return 2;
    }
    const bool settings = QByteArray(argv[1]) == "--settings";
    const int decoders = settings ? 1 : QString::fromLocal8Bit(argv[1]).toInt();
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
    if (settings) {
        // The UDXF format shows the QTH field too, so every control is in the picture.
        application.prefsMsgDisplayFormat = 3;
        application.prefsLoggingQTH = QStringLiteral("JN58td");
        application.prefsAutoLoggingFilePath = QStringLiteral("/home/listener/ale/decodes.txt");
        application._EditSettings_Action();
        WindowPrefs *prefs = application.windowPrefs();
        QTimer::singleShot(700, [&] {
            prefs->activateWindow();
            prefs->grab().save(picture);
            const QWidget *area = prefs->contentArea();
            std::printf("window %dx%d menubar %d content %dx%d at %d\n", prefs->width(), prefs->height(),
                        prefs->menuBar()->height(), area->width(), area->height(), area->y());
            for (const QString &name : WindowPrefs::controlNames()) {
                const auto *c = prefs->findChild<QWidget *>(name);
                const QPoint at = c->mapTo(area, QPoint(0, 0));
                std::printf("%-28s %4d %4d %4d %4d %s\n", qPrintable(name), at.x(), at.y(), c->width(),
                            c->height(), c->isVisible() ? "shown" : "hidden");
            }
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        return QApplication::exec();
    }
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
