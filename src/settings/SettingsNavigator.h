#pragma once

#include <QObject>
#include <QString>

namespace murmelo {

// Which settings tab is selected, shared by every showing of the settings window so that it
// reopens where it was left and other windows can open it on a given tab.
class SettingsNavigator : public QObject {
  Q_OBJECT
 public:
  explicit SettingsNavigator(QObject* parent = nullptr) : QObject(parent) {}

  const QString& selectedTabID() const { return selectedTabID_; }
  // An equal value notifies nobody.
  void setSelectedTabID(const QString& id);

 signals:
  void selectedTabIDChanged(const QString& id);

 private:
  QString selectedTabID_ = QStringLiteral("general");
};

}  // namespace murmelo
