#pragma once

// An application object on the scripted fake library, in temporary folders,
// and a main window opened with a chosen number of decoders.

#include "FakeDsp.h"
#include "app/App.h"
#include "AppFixture.h"
#include "mainwindow/Window1.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

class WindowTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        Window1::eventObserver = [this](const char *handler, int64_t index) {
            events.emplace_back(QString::fromLatin1(handler), index);
        };
    }

    void TearDown() override
    {
        Window1::eventObserver = nullptr;
        AppFixture::TearDown();
    }

    // The main window as start-up opens it, with `decoders` configured.
    Window1 *open(int64_t decoders, bool enable24 = false)
    {
        application->prefsNumDecoders = decoders;
        application->prefsEnable24Decoders = enable24;
        Window1 *w = application->window1();
        QApplication::processEvents();
        return w;
    }

    // The events seen for one handler, by control index.
    std::vector<int64_t> eventsOf(const QString &handler) const
    {
        std::vector<int64_t> out;
        for (const auto &[name, index] : events)
            if (name == handler)
                out.push_back(index);
        return out;
    }

    std::vector<std::pair<QString, int64_t>> events;
};
