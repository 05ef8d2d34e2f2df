#pragma once

#include <QString>

namespace ost {

// The style the window draws in for Windows' colour setting, given the style Qt chose at start.
// "windowsvista" (Windows 10's) draws light whatever Windows is set to: when it is set to dark,
// Fusion, which draws with the system's dark palette. Any other style is kept: "windows11"
// follows the setting itself, and another one was asked for.
QString StyleForColours(const QString& startStyle, bool dark);

// Applies it now and again whenever Windows' setting changes while the program runs (Qt 6.5
// and later on Windows; elsewhere the style stays as Qt chose it).
void FollowSystemColours();

}  // namespace ost
