#pragma once

#include "history/TranscriptDetailData.h"

#include <QWidget>

class QLabel;
class QTimer;

namespace murmelo {

class CapsuleButton;
class PlayButton;
class GlassPanel;

// The right-hand pane of the history window: one transcript in full (app, time, length,
// characters, model, the text) with its action pills and the recording strip. The pane only
// shows and reports clicks; the history window carries out the actions and tells the pane
// what to show of them (playing, a new transcript to keep, a message).
class TranscriptDetail : public QWidget {
  Q_OBJECT
 public:
  using Data = TranscriptDetailData;

  explicit TranscriptDetail(QWidget* parent = nullptr);

  const Data& data() const { return data_; }
  void setData(const Data& data);

  // The play button: enabled, or greyed with `reason` as its tooltip; stop while playing.
  void setPlayback(bool available, bool playing, const QString& reason = {});
  // The re-transcription panel below the strip.
  void showRetranscribing();
  void showRetranscribed(const QString& text, const QString& model);
  void showNotice(const QString& message);
  void clearPanel();
  // The Copy pill reads "Copied" for a moment.
  void flashCopied();

  QWidget* exportButton() const;
  QWidget* button(const QString& title) const;

 signals:
  void copyClicked();
  void retranscribeClicked();
  void exportClicked();
  void deleteClicked();
  void playClicked();
  void keepClicked();
  void discardClicked();

 private:
  QWidget* makeHeader();
  QWidget* makeMeta();
  QWidget* makeStrip();
  QWidget* makePanel();
  void showPanel(const QString& title, const QString& text, bool offerKeep);

  Data data_;
  QLabel* appLabel_ = nullptr;
  QLabel* timestamp_ = nullptr;
  QLabel* duration_ = nullptr;
  QLabel* characters_ = nullptr;
  QLabel* model_ = nullptr;
  QLabel* text_ = nullptr;
  QLabel* stripDuration_ = nullptr;
  CapsuleButton* copy_ = nullptr;
  CapsuleButton* retranscribe_ = nullptr;
  CapsuleButton* export_ = nullptr;
  CapsuleButton* delete_ = nullptr;
  PlayButton* play_ = nullptr;
  GlassPanel* panel_ = nullptr;
  QLabel* panelTitle_ = nullptr;
  QLabel* panelText_ = nullptr;
  CapsuleButton* keep_ = nullptr;
  CapsuleButton* discard_ = nullptr;
  QTimer* copiedTimer_ = nullptr;
};

}  // namespace murmelo
