#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace talvento {

// The title of every message box: the program file's name up to its first full stop, every
// character after the first in lower case.
QString applicationTitle(const QString& programFilePath);
QString applicationTitle();

// The text of the error box: the error's text with a full stop added when its last character
// orders after the full stop.
QString errorBoxText(const QString& message);

// The standard error box: modal, titled with the application title, an error icon and one OK.
void showErrorBox(QWidget* parent, const QString& message);

// Shows the window with its frame centred on its screen's available area. A window manager adds
// the frame only once the window is mapped, so the window is placed again while it is being
// mapped, with the frame it then has.
void showCentred(QWidget& window);

// Runs a window event's handler; an error it raises ends it and is shown in the error box, and the
// program goes on. Qt does not let an exception leave a slot, so every handler comes through here.
void runHandler(QWidget* parent, const std::function<void()>& handler);

} // namespace talvento
