#pragma once

#include <QString>
#include <QStringList>

namespace murmelo {

// The application that will receive a paste, as the active window names it. Both fields
// are empty when it cannot be told.
struct FrontApplication {
  QString name;        // what a person calls it ("Text Editor"), else the identifier
  QString identifier;  // the window class ("org.gnome.TextEditor", "XTerm")
};

// True for the window classes of terminal emulators, which paste on Ctrl+Shift+V.
bool isTerminalWindowClass(const QString& windowClass);

// The display name of the application whose window class is `windowClass`: the Name of the
// desktop entry that claims it (StartupWMClass, or a file named after it), searched in
// `dataDirs`/applications; empty when none does.
QString desktopEntryName(const QString& windowClass, const QStringList& dataDirs);

// $XDG_DATA_HOME and $XDG_DATA_DIRS with their defaults, most important first.
QStringList xdgDataDirs();

}  // namespace murmelo
