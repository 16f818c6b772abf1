#pragma once
// A window's manual pane shown as a window of its own beside it: the owner keeps its size on
// the screen (a pane inside it would widen it beyond the screen).
class QString;
class QWidget;

// Takes Panel out of Owner's layout, makes it a tool window of Owner titled
// "Manual Viewer - " + Name, sized within Owner's screen and centred on it.
void MakeManualWindow(QWidget *Panel, QWidget *Owner, const QString &Name);
