// How the program reports errors and runs its main window.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "simulator/NorvGPSSimulator.h"
#include "port/StopSignals.h"

namespace norvgps {

// The title of the box that reports a failure before the main window exists.
inline const QString kStartupErrorTitle = QStringLiteral("Application Error");
// The status with which the program ends when its main window cannot be created.
constexpr int kStartupFailureStatus = 1;
// The status of a program that a stop signal ended: an orderly end.
constexpr int kStoppedBySignalStatus = 0;

// The simulator's error report: a modal box of the error kind titled "Error" with one OK button.
class TMessageBoxErrorReport : public TErrorReport {
public:
    // `shown` hears of every text just before its box appears; it may be empty.
    explicit TMessageBoxErrorReport(std::function<void(const std::string&)> shown = {});
    void ShowError(const std::string& text) override;

private:
    std::function<void(const std::string&)> FShown;
};

// Reports an error that left an event handler: a modal box with the error icon, titled with the application title.
void ShowApplicationError(const QString& text);

// Runs `handler`; an error that leaves it is shown by ShowApplicationError, its text first stored
// in `errorText` when one is given. True when nothing was thrown.
bool RunHandler(const std::function<void()>& handler, QString* errorText = nullptr);

// The program's settings of the application object: its title is empty.
void SetUpApplication();

// Program start after the application object exists: SetUpApplication, the main window
// made by `createMainWindow`, shown, and the event loop. A failure while the window is created is
// reported in a box titled kStartupErrorTitle and the result is kStartupFailureStatus.
// A stop signal taken by `stopSignals` (when given) closes the main window as its close button
// does, so that its port goes with it, and ends the event loop (boxes still open included).
int RunMainWindow(const std::function<std::unique_ptr<QWidget>()>& createMainWindow,
                  TStopSignals* stopSignals = nullptr);

} // namespace norvgps
