/*
 * Shows errors in modal boxes and runs the main window from its creation to the end of the event
 * loop. An exception from a handler or from start-up is turned into text by CurrentErrorText and
 * then shown. A stop signal arrives as a readable descriptor, so it is handled inside the event
 * loop like other events and ends the program with its own status.
 */
#include "app/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <exception>

namespace norvgps {

namespace {

const QString kErrorTitle = QStringLiteral("Error");
const QString kUnknownError = QStringLiteral("An unknown error occurred.");

void ShowCriticalBox(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

QString CurrentErrorText()
{
    try {
        // Throws the exception being handled once more to find its type, so this belongs inside a
        // catch block; with no exception in flight the program would terminate.
        throw;
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return kUnknownError;
    }
}

} // namespace

TMessageBoxErrorReport::TMessageBoxErrorReport(std::function<void(const std::string&)> shown)
    : FShown(std::move(shown))
{
}

void TMessageBoxErrorReport::ShowError(const std::string& text)
{
    if (FShown)
        FShown(text);
    ShowCriticalBox(kErrorTitle, QString::fromStdString(text));
}

void ShowApplicationError(const QString& text)
{
    ShowCriticalBox(QGuiApplication::applicationDisplayName(), text);
}

bool RunHandler(const std::function<void()>& handler, QString* errorText)
{
    try {
        handler();
        return true;
    } catch (...) {
        const QString text = CurrentErrorText();
        if (errorText)
            *errorText = text;
        ShowApplicationError(text);
        return false;
    }
}

void SetUpApplication()
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral(""));
}

int RunMainWindow(const std::function<std::unique_ptr<QWidget>()>& createMainWindow, TStopSignals* stopSignals)
{
    SetUpApplication();
    std::unique_ptr<QWidget> mainWindow;
    bool stopped = false;
    // Declared after the window and the flag its lambda refers to, so that it is destroyed before
    // them.
    std::unique_ptr<QSocketNotifier> stopWatch;
    if (stopSignals) {
        stopWatch = std::make_unique<QSocketNotifier>(stopSignals->Descriptor(), QSocketNotifier::Read);
        QObject::connect(stopWatch.get(), &QSocketNotifier::activated, [stopSignals, &mainWindow, &stopped] {
            if (stopSignals->Take() == 0)
                return;
            stopped = true;
            if (mainWindow)
                mainWindow->close();
            // Every event loop ends, a modal box's as well; the window's destructor removes the
            // port even when its close was refused.
            QCoreApplication::exit(kStoppedBySignalStatus);
        });
    }
    try {
        mainWindow = createMainWindow();
    } catch (...) {
        ShowCriticalBox(kStartupErrorTitle, CurrentErrorText());
        return kStartupFailureStatus;
    }
    // An exit() called before exec() does not end the later loop, so the flag carries the stop
    // across start-up.
    if (stopped)
        return kStoppedBySignalStatus;  // during start-up, in a box's event loop
    mainWindow->show();
    return QApplication::exec();
}

} // namespace norvgps
