#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

namespace murmelo {

class StatusLine;

// The key-access page: why Murmelo needs to see key events, whether it can now, and a
// button to the help that explains how to allow it. While the page is shown and keys
// cannot be seen yet, it checks again every second, so a granted access shows at once.
class KeyAccessStep : public QWidget {
  Q_OBJECT
 public:
  KeyAccessStep(std::function<bool()> canObserveKeys, std::function<void(QWidget*)> showHelp,
                QWidget* parent = nullptr);

  StatusLine& status() const { return *status_; }
  void refresh();

 private:
  std::function<bool()> canObserveKeys_;
  StatusLine* status_ = nullptr;
  QTimer recheck_;
};

}  // namespace murmelo
