// The main window's geometry across a quit and a restart, on two screens
// side by side (the offscreen platform told of both), with window frames.

#include "AppFixture.h"
#include "mainwindow/Window1.h"

#include <QFile>
#include <QScreen>
#include <QtTest/QTest>

namespace {

class ScreensTest : public AppFixture {
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("screens.json"));
        QFile f(config);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(R"({"windowFrameMargins": true, "screens": [
                {"name": "main", "x": 0, "y": 0, "width": 1920, "height": 1080},
                {"name": "left", "x": -1280, "y": 0, "width": 1280, "height": 1024}]})");
        }
        f.close();
        // Read when the application object is made, which the base does next.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
        AppFixture::SetUpTestSuite();
    }

    App::Environment environment() const
    {
        App::Environment env = App::Environment::standard();
        env.libraryPath = libraryPath();
        env.dataFolder = data.path();
        env.documentsFolder = docs.path();
        env.beginActivity = nullptr;
        return env;
    }

    // What the user sees of the window: its frame's corner and its contents' size.
    static QRect seen(const Window1 *w) { return QRect(w->pos(), w->size()); }
};

} // namespace

TEST_F(ScreensTest, TheWindowComesBackWhereItWasLeftOnTheLeftScreen)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    // Start as a first run would, with nothing recorded, and no update check.
    application.reset();
    application = std::make_unique<App>(environment());
    application->setDefaults();
    application->noUpdateCheck = true;
    application->WritePrefs();
    application.reset();

    const QRect placed(-1100, 150, 1000, 600);
    {
        application = std::make_unique<App>(environment());
        application->Event_Open();
        Window1 *w = application->window1();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->move(placed.topLeft());
        w->resize(placed.size());
        // The geometry is recorded by the move and resize events alone.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return application->savedXPos == placed.x() && application->savedYPos == placed.y() &&
                       application->savedWidth == placed.width() &&
                       application->savedHeight == placed.height();
            },
            10000))
            << application->savedXPos << "," << application->savedYPos << " " << application->savedWidth
            << "x" << application->savedHeight;
        EXPECT_EQ(seen(w), placed);
        EXPECT_NE(w->geometry().topLeft(), w->pos())
            << "the window has a frame, so corner and contents differ";
        application->quit();
        application.reset();
    }

    application = std::make_unique<App>(environment());
    application->Event_Open();
    Window1 *w = application->window1();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen(w) == placed; }, 10000))
        << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
    EXPECT_EQ(w->screen()->name(), QStringLiteral("left"));
}
