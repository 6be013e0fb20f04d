// NorvGPSDemo: the program start. One window, frmMain, over one simulator.
#include <QApplication>

#include <memory>

#include "Application.h"
#include "FMain.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    return norvgps::RunMainWindow([] {
        auto frmMain = std::make_unique<norvgps::TfrmMain>();
        return std::unique_ptr<QWidget>(std::move(frmMain));
    });
}
