// NorvGPSDemo: the program start. One window, frmMain, over one simulator.
#include <QApplication>

#include <exception>
#include <iostream>
#include <memory>

#include "app/Application.h"
#include "app/FMain.h"
#include "app/WindowControl.h"
#include "port/StopSignals.h"

int main(int argc, char* argv[])
{
    // Before the application object starts Qt's threads, so that they all inherit the block.
    std::unique_ptr<norvgps::TStopSignals> stopSignals;
    try {
        stopSignals = norvgps::MakeStopSignals();
    } catch (const std::exception& error) {
        std::cerr << "NorvGPSDemo: stop signals keep their default action: " << error.what() << '\n';
    }
    QApplication application(argc, argv);
    // The installed desktop entry: desktops take the window's icon and name from it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.norvgps.NorvGPSDemo"));
    return norvgps::RunMainWindow(
        [] {
            auto frmMain = std::make_unique<norvgps::TfrmMain>();
            try {
                frmMain->Companion = std::make_shared<norvgps::TWindowChannel>(norvgps::OpenWindowChannel(*frmMain));
            } catch (const std::exception& error) {
                std::cerr << "NorvGPSDemo: no control channel: " << error.what() << '\n';
            }
            return std::unique_ptr<QWidget>(std::move(frmMain));
        },
        stopSignals.get());
}
