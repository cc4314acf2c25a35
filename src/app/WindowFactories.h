#pragma once

#include <memory>

class QWidget;

namespace murmelo {

struct WindowContext;

// The content view of each ordinary window. The window controller puts it in a window of the
// size and title it owns; each view lives in its own subsystem and is made in its own file
// under factories/, so a view changes without touching the window controller.
std::unique_ptr<QWidget> makeSignInView(const WindowContext& context);
std::unique_ptr<QWidget> makeOnboardingView(const WindowContext& context);
std::unique_ptr<QWidget> makeSettingsView(const WindowContext& context);
std::unique_ptr<QWidget> makeHistoryView(const WindowContext& context);

// A plain view saying that a window has no content yet.
std::unique_ptr<QWidget> makePlaceholderView(const char* what);

}  // namespace murmelo
