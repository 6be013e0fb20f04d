#include "Application.h"

#include <QApplication>
#include <QMessageBox>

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

int RunMainWindow(const std::function<std::unique_ptr<QWidget>()>& createMainWindow)
{
    SetUpApplication();
    std::unique_ptr<QWidget> mainWindow;
    try {
        mainWindow = createMainWindow();
    } catch (...) {
        ShowCriticalBox(kStartupErrorTitle, CurrentErrorText());
        return kStartupFailureStatus;
    }
    mainWindow->show();
    return QApplication::exec();
}

} // namespace norvgps
