#pragma once

#include "settings/views/SettingsPage.h"
#include "text/TextProcessor.h"

#include <QList>

class QVBoxLayout;

namespace murmelo {

struct SettingsContext;
class Preferences;

// The three clean-up switches and the editor of the user's find-and-replace rules. Every
// edit stores the whole rule list at once; there is nothing to save.
class PasteTab : public SettingsPage {
  Q_OBJECT
 public:
  explicit PasteTab(const SettingsContext& context, QWidget* parent = nullptr);

  const QList<TextProcessor::Replacement>& replacements() const { return replacements_; }
  void addRule();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void reload();
  void store();
  void rebuildRules();
  QWidget* makeRuleRow(const TextProcessor::Replacement& rule);
  QWidget* makeEmptyNote();
  QWidget* makeColumnHeaders();

  Preferences& prefs_;
  QList<TextProcessor::Replacement> replacements_;
  QVBoxLayout* rules_ = nullptr;
};

}  // namespace murmelo
