#pragma once
// The steps of program start that come before the main window.

#include <QString>

class QApplication;
class IUserDialogs;

inline const QString VisualStyleResource = QStringLiteral(":/styles/TabletLight.qss");

// Selects the visual style "Tablet Light" from aResource. When it cannot be loaded, the error
// box says so and the program keeps the default look; returns false then.
bool SelectVisualStyle(QApplication& aApp, IUserDialogs& aDialogs, const QString& aResource = VisualStyleResource);

// Fonts the program asks for that Linux lacks, with their stand-ins, and "Segoe UI" at 11 px as
// the application's default font (widgets that a style sheet polishes fall back to it).
void InstallFontSubstitutes();

// SIGTERM, SIGINT and SIGHUP close the main window as its close button would, so that the
// shutdown steps (settings, recent list) run when the session ends.
void CloseOnTerminationSignals(QApplication& aApp);
