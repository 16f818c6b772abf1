#pragma once
// How the program presents its windows to the window system: the application's identity (its
// windows carry exactly their own captions) and the centring of windows on opening.
class QWidget;

// Names the application without a display name, so the window system shows each window's own
// caption and nothing appended to it.
void SetApplicationIdentity();

// Moves Window so it is centred on the available part of its screen (of Over's screen and over
// Over when given); a window larger than the screen keeps its top-left corner on the screen.
void CentreWindow(QWidget *Window, const QWidget *Over = nullptr);
