#pragma once

#include "ui/Symbols.h"
#include "tray/DropdownStatus.h"
#include "tray/views/DropdownActions.h"

#include <QDateTime>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace murmelo {

class DictationController;
class ElidedLabel;
class HoverableRow;
class HistoryStore;
class RecordQuery;
class StatusBand;
class StatusDot;
class SymbolView;
class Waveform;

// The compact panel under the tray icon: whether Murmelo is ready, recording or paused, a
// live waveform, the three newest transcripts, and shortcuts to the history, the model page,
// pause and the settings. It follows the dictation controller and the record store as they
// change, and calls only its actions.
class TrayDropdownView : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSize kSize{320, 440};
  static constexpr int kRecentCount = 3;

  TrayDropdownView(DictationController& dictation, HistoryStore& history, DropdownActions actions,
                   QWidget* parent = nullptr);

  // The clock behind the recent rows' ages; the screenshots fix it.
  void setClock(std::function<QDateTime()> now);
  // The rows' texts as shown, for tests: preview and age of each recent transcript.
  QStringList recentRowTexts() const;
  const DropdownStatus& status() const { return status_; }

  QSize sizeHint() const override { return kSize; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeHeader();
  QWidget* makeBand();
  QWidget* makeRecentSection();
  QWidget* makeFooter();
  HoverableRow* makeFooterRow(ElidedLabel*& title, Symbol icon, const QString& text,
                              QWidget* trailing, const QString& hint);
  void refreshStatus();
  void refreshRecent();

  DictationController& dictation_;
  DropdownActions actions_;
  RecordQuery* records_;
  std::function<QDateTime()> now_;
  DropdownStatus status_;
  StatusDot* dot_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  Waveform* waveform_ = nullptr;
  StatusBand* band_ = nullptr;
  QVBoxLayout* recentRows_ = nullptr;
  ElidedLabel* pauseTitle_ = nullptr;
  SymbolView* pauseIcon_ = nullptr;
};

}  // namespace murmelo
